// Splits text into terms at every run of line breaks, Unicode separators and Unicode punctuation.
// A scanner with a table for ASCII: the regular-expression split was most of the index build time.
const SEPARATOR = /^[\n\r\p{Z}\p{P}]$/u;
const ascii = new Uint8Array(128);
for (let c = 0; c < 128; c++) ascii[c] = SEPARATOR.test(String.fromCharCode(c)) ? 1 : 0;
const wide = new Map<number, boolean>();

function isSeparator(code: number): boolean {
  if (code < 128) return ascii[code] === 1;
  let known = wide.get(code);
  if (known === undefined) {
    known = SEPARATOR.test(String.fromCodePoint(code));
    wide.set(code, known);
  }
  return known;
}

export function tokenize(text: string): string[] {
  const terms: string[] = [];
  let start = -1;
  for (let i = 0; i < text.length; ) {
    const code = text.codePointAt(i)!;
    const width = code > 0xffff ? 2 : 1;
    if (isSeparator(code)) {
      if (start >= 0) terms.push(text.slice(start, i));
      start = -1;
    } else if (start < 0) {
      start = i;
    }
    i += width;
  }
  if (start >= 0) terms.push(text.slice(start));
  return terms;
}

export const lowerCaseTerm = (term: string): string => term.toLowerCase();
