import { currentBridge, NOT_IN_SHELL, type VornBridge } from './transport';

export type CommandArgs = Record<string, unknown>;

// The page's single way to call a back-end command. The name and the argument record go to the
// back end unchanged (an absent record as an empty one; a byte array as a raw body). The promise
// settles with the decoded reply (null for commands that answer nothing), or rejects with the back
// end's error text as a plain string.
export function invokeCommand<T = unknown>(cmd: string, args?: CommandArgs | Uint8Array): Promise<T> {
  return withBridge((bridge) => bridge.invoke(cmd, args ?? {})) as Promise<T>;
}

// Runs one call on the bridge with the same settling rules as a command: the reply (undefined read
// as null), or a rejection with plain text.
export function withBridge<T>(call: (bridge: VornBridge) => Promise<T>): Promise<T> {
  const bridge = currentBridge();
  if (!bridge) return Promise.reject(NOT_IN_SHELL);
  try {
    return call(bridge).then(
      (reply) => (reply === undefined ? null : reply) as T,
      (error: unknown) => Promise.reject(errorText(error)),
    );
  } catch (error) {
    return Promise.reject(errorText(error));
  }
}

// Rejections carry plain text; anything else a bridge might throw is turned into its message.
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  try {
    return JSON.stringify(error) ?? String(error);
  } catch {
    return String(error);
  }
}
