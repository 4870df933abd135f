// Large command arguments (a list of 100,000 rows) as JSON text written in slices between which the
// page paints, instead of one serialisation that holds the page for half a second or more.

// Arrays this long are written in slices; anything shorter in one go.
const LONG_ARRAY = 2000;
// How long one slice of the page's own work may hold the thread before the page paints.
export const SLICE_MS = 8;
const CHUNK_CHARS = 1 << 16;

/** Whether `value` holds an array long enough to be written in slices (looked for near the top). */
export function holdsLongArray(value: unknown, depth = 3): boolean {
  if (Array.isArray(value)) return value.length >= LONG_ARRAY || (depth > 0 && value.some((v) => holdsLongArray(v, depth - 1)));
  if (!value || typeof value !== 'object' || depth === 0) return false;
  return Object.values(value).some((v) => holdsLongArray(v, depth - 1));
}

export const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/**
 * The text `JSON.stringify(value)` gives, as parts to be joined. Long arrays are written element by
 * element, and the writer gives the page back its thread every few milliseconds.
 */
export async function stringifyInSlices(value: unknown): Promise<string[]> {
  // Text goes out in pieces of about 64 KB: a few hundred parts, not one per value.
  // Each part is joined flat as soon as it is full, so the rows' own texts die young rather than
  // being held by a chain of concatenations until the end (which the garbage collector must copy
  // and then sweep from its old space, pausing the page while a long list saves).
  const out: string[] = [];
  let pieces: string[] = [];
  let length = 0;
  const flush = () => {
    out.push(pieces.join(''));
    pieces = [];
    length = 0;
  };
  const parts = {
    push(text: string) {
      pieces.push(text);
      length += text.length;
      if (length >= CHUNK_CHARS) flush();
    },
  };
  let sliceEnd = performance.now() + SLICE_MS;
  const breathe = async () => {
    if (performance.now() < sliceEnd) return;
    await nextTask();
    sliceEnd = performance.now() + SLICE_MS;
  };
  const write = async (v: unknown, depth: number): Promise<void> => {
    if (v && typeof v === 'object' && typeof (v as { toJSON?: unknown }).toJSON === 'function') v = (v as { toJSON: () => unknown }).toJSON();
    if (depth === 0 || !v || typeof v !== 'object' || !holdsLongArray(v, depth)) {
      parts.push(JSON.stringify(v) ?? 'null');
      return;
    }
    if (Array.isArray(v)) {
      parts.push('[');
      for (let i = 0; i < v.length; i++) {
        if (i > 0) parts.push(',');
        // The elements of a long array (rows) are small: each is written whole.
        parts.push(JSON.stringify(v[i]) ?? 'null');
        if ((i & 127) === 0) await breathe();
      }
      parts.push(']');
      return;
    }
    parts.push('{');
    let first = true;
    for (const [key, member] of Object.entries(v)) {
      if (member === undefined || typeof member === 'function' || typeof member === 'symbol') continue;
      parts.push(`${first ? '' : ','}${JSON.stringify(key)}:`);
      first = false;
      await write(member, depth - 1);
    }
    parts.push('}');
  };
  await write(value, 4);
  if (length > 0) flush();
  return out;
}
