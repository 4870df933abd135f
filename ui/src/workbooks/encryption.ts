// Workbook passwords: which workbooks are encrypted, and encrypting or decrypting a workbook file.
// The page holds a password only for the one call that uses it.
import { isRemoteAddress } from '../tabs';
import { mapWorkbookOpenError } from './errors';
import type { InvokeFn } from './sessionManager';

export const MIN_NEW_PASSWORD_LENGTH = 12;

export interface EncryptionDeps {
  invoke: InvokeFn;
  isDesktop(): boolean;
}

export async function isWorkbookEncrypted(deps: EncryptionDeps, address: string): Promise<boolean> {
  if (!deps.isDesktop() || isRemoteAddress(address)) return false;
  return (await deps.invoke<boolean>('vorn_is_workbook_encrypted', { path: address })) === true;
}

export async function encryptWorkbook(deps: EncryptionDeps, address: string, password: string): Promise<void> {
  await deps.invoke('vorn_encrypt_workbook', { path: address, password });
}

// A wrong password raises WorkbookBadPasswordError.
export async function decryptWorkbook(deps: EncryptionDeps, address: string, password: string): Promise<void> {
  try {
    await deps.invoke('vorn_decrypt_workbook', { path: address, password });
  } catch (error) {
    throw mapWorkbookOpenError(error);
  }
}

// The encrypted ones among the addresses, asked all at once; a failed question counts as not
// encrypted.
export async function encryptedAddresses(deps: EncryptionDeps, addresses: readonly string[]): Promise<Set<string>> {
  const answers = await Promise.all(addresses.map((a) => isWorkbookEncrypted(deps, a).catch(() => false)));
  return new Set(addresses.filter((_a, i) => answers[i]));
}

export function sameMembers(a: ReadonlySet<string>, b: ReadonlySet<string>): boolean {
  return a.size === b.size && [...a].every((x) => b.has(x));
}
