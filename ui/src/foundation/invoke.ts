import { currentBridge, NOT_IN_SHELL, type VornBridge } from './transport';
import { holdsLongArray, stringifyInSlices } from './slicedJson';

export type CommandArgs = Record<string, unknown>;

// Commands named as reads only read files (listing an empty library may seed it with new files,
// which no earlier read can have met). Every other call may have written one: `writesSent` counts
// them, so that an answer read before one is not handed to a reader that asked after it.
const READ = /^vorn_(read|list|get|count)_/;
let writes = 0;

export function writesSent(): number {
  return writes;
}

// The page's single way to call a back-end command. The name and the argument record go to the
// back end unchanged (an absent record as an empty one; a byte array as a raw body). The promise
// settles with the decoded reply (null for commands that answer nothing), or rejects with the back
// end's error text as a plain string.
export function invokeCommand<T = unknown>(cmd: string, args?: CommandArgs | Uint8Array): Promise<T> {
  if (!READ.test(cmd)) writes += 1;
  if (early.size > 0 && !(args instanceof Uint8Array)) {
    const key = earlyKey(cmd, args);
    const sent = early.get(key);
    if (sent) {
      early.delete(key);
      return sent as Promise<T>;
    }
  }
  return withBridge((bridge) => {
    // A save of a long list: its text is written in slices, so the page keeps painting meanwhile.
    if (bridge.invokeJson && !(args instanceof Uint8Array) && holdsLongArray(args)) {
      const send = bridge.invokeJson.bind(bridge);
      return stringifyInSlices(args).then((parts) => send(cmd, parts));
    }
    return bridge.invoke(cmd, args ?? {});
  }) as Promise<T>;
}

// Replies to commands the entry script sent before the page's main script had loaded. The page's
// own first call of the same command with the same arguments takes the reply instead of asking
// again; the table closes once the start-up load is done, so no later call gets an old reply.
const early = new Map<string, Promise<unknown>>();
let earlyClosed = false;

function earlyKey(cmd: string, args: CommandArgs | undefined): string {
  return `${cmd}\u0000${JSON.stringify(args ?? {})}`;
}

// Sends a read-only command now and keeps its reply for the page's first call of it.
export function sendEarly<T = unknown>(cmd: string, args?: CommandArgs): Promise<T> {
  if (earlyClosed) return Promise.reject('The start-up commands are done');
  const reply = withBridge((bridge) => bridge.invoke(cmd, args ?? {})) as Promise<T>;
  early.set(earlyKey(cmd, args), reply);
  // Never taken is not a fault: the page's own call reports the error.
  reply.catch(() => {});
  return reply;
}

// The start-up load is done: replies nobody took are dropped, and nothing more is sent early.
export function closeEarlyReplies(): void {
  earlyClosed = true;
  early.clear();
}

// For tests: nothing sent early, as at page load.
export function resetEarlyReplies(): void {
  earlyClosed = false;
  early.clear();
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
