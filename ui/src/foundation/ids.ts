// Identifiers made by the page, by the same rules as the back end's.

export const ID_ALPHABET = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_';

// `length` characters, one cryptographically random byte each (modulo 64 into the alphabet).
export function randomId(length = 8): string {
  const bytes = new Uint8Array(length);
  globalThis.crypto.getRandomValues(bytes);
  let id = '';
  for (const b of bytes) id += ID_ALPHABET[b % 64];
  return id;
}

// The first 48 bits of SHA-256 of the trimmed, lower-cased text, as 8 characters, most
// significant first; equal to the back end's stable identifier of the same text.
export async function stableId(text: string): Promise<string> {
  const data = new TextEncoder().encode(text.trim().toLowerCase());
  const digest = new Uint8Array(await globalThis.crypto.subtle.digest('SHA-256', data));
  let value = 0n;
  for (let i = 0; i < 6; i++) value = (value << 8n) | BigInt(digest[i]);
  let id = '';
  for (let shift = 42n; shift >= 0n; shift -= 6n) id += ID_ALPHABET[Number((value >> shift) & 63n)];
  return id;
}

// A random UUID (36 characters), for bookmarks.
export function randomUuid(): string {
  return globalThis.crypto.randomUUID();
}
