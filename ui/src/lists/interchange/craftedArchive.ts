// Archives written byte by byte for tests and the fuzz target: entries whose declared sizes, data
// and compression are whatever the caller says, as a hostile file would have them.
import { Deflate, deflateSync, strToU8 } from 'fflate';

export interface CraftedEntry {
  name: string;
  /** The bytes stored for the entry: deflated unless `stored`. */
  data: Uint8Array;
  stored?: boolean;
  /** The unpacked size the archive declares (the data's own size when stored). */
  declaredSize?: number;
}

/** An entry of a text, deflated. */
export function textEntry(name: string, text: string): CraftedEntry {
  const bytes = strToU8(text);
  return { name, data: deflateSync(bytes), declaredSize: bytes.length };
}

/**
 * An entry that declares and unpacks to `size` zero bytes (a whole number of MiB), made without
 * compressing them all: one flushed MiB of zeros repeated, then an empty last block.
 */
export function zerosEntry(name: string, size: number): CraftedEntry {
  const chunks: Uint8Array[] = [];
  const deflate = new Deflate({ level: 9 }, (chunk) => chunks.push(chunk));
  deflate.push(new Uint8Array(1 << 20));
  deflate.flush(true);
  const segment = concat(chunks);
  const count = Math.ceil(size / (1 << 20));
  const data = new Uint8Array(segment.length * count + 2);
  for (let i = 0; i < count; i++) data.set(segment, i * segment.length);
  data.set([0x03, 0x00], segment.length * count);
  return { name, data, declaredSize: count << 20 };
}

function concat(parts: readonly Uint8Array[]): Uint8Array {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

/** A ZIP archive of the entries, without checksums (readers of these files do not check them). */
export function craftArchive(entries: readonly CraftedEntry[]): Uint8Array {
  const locals: Uint8Array[] = [];
  const centrals: Uint8Array[] = [];
  let offset = 0;
  for (const entry of entries) {
    const name = strToU8(entry.name);
    const method = entry.stored ? 0 : 8;
    const declared = entry.declaredSize ?? entry.data.length;
    const local = new DataView(new ArrayBuffer(30));
    local.setUint32(0, 0x04034b50, true);
    local.setUint16(4, 20, true);
    local.setUint16(8, method, true);
    local.setUint32(18, entry.data.length, true);
    local.setUint32(22, declared, true);
    local.setUint16(26, name.length, true);
    locals.push(new Uint8Array(local.buffer), name, entry.data);
    const central = new DataView(new ArrayBuffer(46));
    central.setUint32(0, 0x02014b50, true);
    central.setUint16(4, 20, true);
    central.setUint16(6, 20, true);
    central.setUint16(10, method, true);
    central.setUint32(20, entry.data.length, true);
    central.setUint32(24, declared, true);
    central.setUint16(28, name.length, true);
    central.setUint32(42, offset, true);
    centrals.push(new Uint8Array(central.buffer), name);
    offset += 30 + name.length + entry.data.length;
  }
  const directory = concat(centrals);
  // More entries than the classic end record counts need the ZIP64 end record and its locator.
  const wide: Uint8Array[] = [];
  if (entries.length > 0xffff) {
    const record = new DataView(new ArrayBuffer(56 + 20));
    record.setUint32(0, 0x06064b50, true);
    record.setBigUint64(4, 44n, true);
    record.setUint16(12, 45, true);
    record.setUint16(14, 45, true);
    record.setBigUint64(24, BigInt(entries.length), true);
    record.setBigUint64(32, BigInt(entries.length), true);
    record.setBigUint64(40, BigInt(directory.length), true);
    record.setBigUint64(48, BigInt(offset), true);
    record.setUint32(56, 0x07064b50, true);
    record.setBigUint64(64, BigInt(offset + directory.length), true);
    record.setUint32(72, 1, true);
    wide.push(new Uint8Array(record.buffer));
  }
  const end = new DataView(new ArrayBuffer(22));
  end.setUint32(0, 0x06054b50, true);
  end.setUint16(8, Math.min(entries.length, 0xffff), true);
  end.setUint16(10, Math.min(entries.length, 0xffff), true);
  end.setUint32(12, directory.length, true);
  end.setUint32(16, offset, true);
  return concat([...locals, directory, ...wide, new Uint8Array(end.buffer)]);
}

const WORKBOOK =
  '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>';
const RELATIONSHIPS =
  '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>';

/** The entries of a one-sheet workbook around the given `sheetData` rows. */
export function sheetEntries(rows: string): CraftedEntry[] {
  return [
    textEntry('xl/workbook.xml', WORKBOOK),
    textEntry('xl/_rels/workbook.xml.rels', RELATIONSHIPS),
    textEntry('xl/worksheets/sheet1.xml', `<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>${rows}</sheetData></worksheet>`),
  ];
}
