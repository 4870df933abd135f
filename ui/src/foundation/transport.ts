// The one place that knows how the page reaches the back end and the desktop shell. The desktop
// window injects `window.__VORN__` before any script runs; the loopback test harness (an address
// with "#token=...") gets an object of the same shape built on HTTP; a plain browser has neither.
// Everything else in the page goes through `currentBridge()`.

import { nextTask, SLICE_MS } from './slicedJson';

export type EventHandler = (payload: unknown) => void;
export type Unlisten = () => void;

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  directory?: boolean;
  multiple?: boolean;
  defaultPath?: string;
  filters?: FileFilter[];
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: FileFilter[];
}

export interface MessageDialogOptions {
  title?: string;
  kind?: 'info' | 'warning' | 'error';
  buttons?: 'ok' | 'okCancel';
  okLabel?: string;
  cancelLabel?: string;
}

// The bridge as the desktop shell defines it (app/shell/README.md).
export interface VornBridge {
  invoke(cmd: string, args?: object | Uint8Array | ArrayBuffer): Promise<unknown>;
  /**
   * The same call with its arguments given as JSON text in parts (large arguments, written in
   * slices by the page). Optional: a bridge without it gets the arguments as a value.
   */
  invokeJson?(cmd: string, argsJson: readonly string[]): Promise<unknown>;
  listen(event: string, handler: EventHandler): Unlisten | Promise<Unlisten>;
  shell(plugin: string, op: string, args?: object): Promise<unknown>;
  window: {
    label: string;
    destroy(): Promise<void>;
    innerSize(): Promise<{ width: number; height: number }>;
    isMaximized(): Promise<boolean>;
    isFocused(): Promise<boolean>;
    toggleMaximize(): Promise<void>;
  };
  dialog: {
    open(options?: OpenDialogOptions): Promise<string | string[] | null>;
    save(options?: SaveDialogOptions): Promise<string | null>;
    message(message: string, options?: MessageDialogOptions): Promise<boolean>;
  };
  opener: {
    openUrl(url: string): Promise<void>;
    openPath(path: string): Promise<void>;
    revealItemInDir(path: string): Promise<void>;
  };
  notification: {
    isPermissionGranted(): Promise<boolean>;
    requestPermission(): Promise<'granted' | 'denied'>;
    notify(options: { title: string; body?: string }): Promise<void>;
  };
  os: { platform: string; version: string; family?: string; arch?: string };
  app: { name: string; version: string; identifier: string; getVersion(): Promise<string> };
}

declare global {
  interface Window {
    __VORN__?: VornBridge;
  }
}

export const NOT_IN_SHELL = 'Not running in the desktop shell';

// ---- loopback harness ----

// The token of a harness address's fragment, or null.
export function harnessToken(hash: string): string | null {
  const match = /^#?(?:.*&)?token=([A-Za-z0-9_-]+)(?:&|$)/.exec(hash);
  return match ? match[1] : null;
}

// The parts as UTF-8 bytes, a few at a time between which the page paints: a blob made of the
// texts of a long list would encode them all in one task. Each slice's bytes become a blob of their
// own there and then, so that the request's blob only links the slices instead of copying every
// byte in one task.
async function encodeInSlices(parts: readonly string[]): Promise<Blob[]> {
  const encoder = new TextEncoder();
  const out: Blob[] = [];
  let slice: Uint8Array<ArrayBuffer>[] = [];
  let sliceEnd = performance.now() + SLICE_MS;
  for (const part of parts) {
    slice.push(encoder.encode(part) as Uint8Array<ArrayBuffer>);
    if (performance.now() < sliceEnd) continue;
    out.push(new Blob(slice));
    slice = [];
    await nextTask();
    sliceEnd = performance.now() + SLICE_MS;
  }
  if (slice.length > 0) out.push(new Blob(slice));
  return out;
}

async function postJson(token: string, path: string, body: unknown, parts?: readonly BlobPart[]): Promise<unknown> {
  let response: Response;
  try {
    response = await fetch(path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Vorn-Token': token },
      // Parts already written go as a blob: the page joins nothing and copies nothing itself.
      body: parts ? new Blob(parts as BlobPart[], { type: 'application/json' }) : JSON.stringify(body),
    });
  } catch (error) {
    throw `Harness unreachable: ${error instanceof Error ? error.message : String(error)}`;
  }
  const text = await response.text();
  let reply: unknown;
  try {
    reply = JSON.parse(text);
  } catch {
    throw `Harness answered ${response.status}: ${text}`;
  }
  if (reply && typeof reply === 'object' && 'err' in reply) throw (reply as { err: string }).err;
  if (reply && typeof reply === 'object' && 'ok' in reply) return (reply as { ok: unknown }).ok;
  throw `Harness answered ${response.status}: ${text}`;
}

interface HarnessEvent {
  seq: number;
  event: string;
  payload: unknown;
}

// A bridge of the desktop shell's shape whose calls go to `vorn-invoke --listen` over HTTP.
// Operations that need a person (dialogs) answer what the test queued at the harness.
export function createHttpBridge(token: string): VornBridge {
  const handlers = new Map<string, Set<EventHandler>>();
  let polling = false;
  let after = -1;
  let ready: Promise<void> = Promise.resolve();

  const dispatch = (events: HarnessEvent[]) => {
    for (const e of events) {
      after = Math.max(after, e.seq);
      for (const handler of [...(handlers.get(e.event) ?? [])]) {
        try {
          handler(e.payload);
        } catch (error) {
          console.error(error);
        }
      }
    }
  };

  // Long poll: the harness holds each request until an event arrives or its wait ends.
  const poll = async () => {
    polling = true;
    try {
      while (handlers.size > 0) {
        try {
          const reply = (await postJson(token, '/events', { after })) as { events: HarnessEvent[] };
          dispatch(reply.events);
        } catch {
          await new Promise((resolve) => setTimeout(resolve, 500));
        }
      }
    } finally {
      polling = false;
    }
  };

  const startPolling = () => {
    if (polling) return;
    polling = true;
    // The first request only learns where the stream stands, so that every event emitted after
    // listen() has resolved is delivered and none from before.
    ready = postJson(token, '/events', { after: -1, wait: false })
      .then((start) => {
        after = Math.max(after, (start as { next: number }).next - 1);
      })
      .catch(() => {})
      .finally(() => void poll());
  };

  const shell = (plugin: string, op: string, args: object = {}) =>
    postJson(token, '/shell', { plugin, op, args });

  const bridge: VornBridge = {
    invoke: (cmd, args) => {
      if (args instanceof ArrayBuffer) args = new Uint8Array(args);
      const body =
        args instanceof Uint8Array ? { cmd, bytes: Array.from(args) } : { cmd, args: args ?? {} };
      return postJson(token, '/invoke', body);
    },
    invokeJson: async (cmd, argsJson) =>
      postJson(token, '/invoke', null, await encodeInSlices([`{"cmd":${JSON.stringify(cmd)},"args":`, ...argsJson, '}'])),
    listen: async (event, handler) => {
      let set = handlers.get(event);
      if (!set) handlers.set(event, (set = new Set()));
      set.add(handler);
      startPolling();
      await ready;
      return () => {
        set.delete(handler);
        if (set.size === 0) handlers.delete(event);
      };
    },
    shell,
    window: {
      label: 'main',
      destroy: async () => void (await shell('window', 'destroy')),
      innerSize: async () => ({ width: window.innerWidth, height: window.innerHeight }),
      isMaximized: async () => false,
      isFocused: async () => document.hasFocus(),
      toggleMaximize: async () => {},
    },
    dialog: {
      open: (options = {}) => shell('dialog', 'open', options) as Promise<string | string[] | null>,
      save: (options = {}) => shell('dialog', 'save', options) as Promise<string | null>,
      message: async (message, options = {}) =>
        (await shell('dialog', 'message', { message, ...options })) === true,
    },
    opener: {
      openUrl: async (url) => void (await shell('opener', 'open_url', { url })),
      openPath: async (path) => void (await shell('opener', 'open_path', { path })),
      revealItemInDir: async (path) => void (await shell('opener', 'reveal_item_in_dir', { path })),
    },
    notification: {
      isPermissionGranted: async () => (await shell('notification', 'is_permission_granted')) === true,
      requestPermission: async () =>
        (await shell('notification', 'request_permission')) === 'granted' ? 'granted' : 'denied',
      notify: async (options) => void (await shell('notification', 'notify', options)),
    },
    os: { platform: 'linux', version: '', family: 'unix', arch: '' },
    app: {
      name: 'Vorn',
      version: '',
      identifier: 'com.tramwell.vorn',
      getVersion: async () => String(await shell('app', 'version')),
    },
  };
  return bridge;
}

let harness: { token: string; bridge: VornBridge } | null = null;

// The bridge in force right now, or null in a plain browser. Looked up on every call and never
// cached as a decision: a bridge injected late still counts.
export function currentBridge(): VornBridge | null {
  if (typeof window === 'undefined') return null;
  const injected = window.__VORN__;
  if (injected && typeof injected === 'object') return injected;
  // A page opened through the harness stays with it even if its fragment changes later.
  const token = harnessToken(window.location.hash);
  if (token && (!harness || harness.token !== token)) harness = { token, bridge: createHttpBridge(token) };
  return harness ? harness.bridge : null;
}

export function isDesktopShell(): boolean {
  return currentBridge() !== null;
}

// The bridge, or a rejection with the plain-browser text.
export function requireBridge(): VornBridge {
  const bridge = currentBridge();
  if (!bridge) throw NOT_IN_SHELL;
  return bridge;
}
