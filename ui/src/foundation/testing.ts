// A stand-in for the desktop shell's injected bridge, for page tests.
import type { VornBridge } from './transport';

export type CommandFake = (cmd: string, args: unknown) => unknown;

export interface FakeBridge {
  bridge: VornBridge;
  calls: { cmd: string; args: unknown }[];
  opened: { kind: 'url' | 'path'; target: string }[];
  messages: { message: string; options: unknown }[];
}

export function installFakeBridge(
  commands: CommandFake = () => null,
  options: { refuseOpen?: boolean; messageAnswer?: boolean; platform?: string } = {},
): FakeBridge {
  const calls: FakeBridge['calls'] = [];
  const opened: FakeBridge['opened'] = [];
  const messages: FakeBridge['messages'] = [];
  const refuse = (target: string) =>
    options.refuseOpen ? Promise.reject(`Not allowed to open path ${target}`) : Promise.resolve();
  const bridge = {
    invoke: async (cmd: string, args?: unknown) => {
      calls.push({ cmd, args });
      return commands(cmd, args);
    },
    listen: () => () => {},
    shell: async () => null,
    window: { label: 'main', destroy: async () => {} },
    dialog: {
      open: async () => null,
      save: async () => null,
      message: async (message: string, opts: unknown) => {
        messages.push({ message, options: opts });
        return options.messageAnswer ?? true;
      },
    },
    opener: {
      openUrl: (url: string) => (opened.push({ kind: 'url', target: url }), refuse(url)),
      openPath: (path: string) => (opened.push({ kind: 'path', target: path }), refuse(path)),
      revealItemInDir: async () => {},
    },
    os: { platform: options.platform ?? 'linux', version: '12' },
    app: { name: 'Vorn', version: '0.5.0', identifier: 'com.tramwell.vorn', getVersion: async () => '0.5.0' },
  } as unknown as VornBridge;
  window.__VORN__ = bridge;
  return { bridge, calls, opened, messages };
}

export function removeFakeBridge(): void {
  delete window.__VORN__;
}
