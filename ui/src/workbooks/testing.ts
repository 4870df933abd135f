// Test helpers: a back end of named commands that records every call, and a session register on it.
import { vi } from 'vitest';
import { WorkbookSessionManager, type InvokeFn, type SessionDeps } from './sessionManager';

export type Handler = (args: Record<string, unknown>) => unknown;

// A back end of named commands; every call is recorded.
export function fakeBackEnd(handlers: Record<string, Handler>) {
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const invoke: InvokeFn = async <T,>(cmd: string, args: Record<string, unknown> = {}) => {
    calls.push({ cmd, args });
    const handler = handlers[cmd];
    if (!handler) throw `unexpected ${cmd}`;
    return (await handler(args)) as T;
  };
  const count = (cmd: string) => calls.filter((c) => c.cmd === cmd).length;
  return { invoke, calls, count };
}

const manifest = { version: 1, id: 'WB', documents: [{ id: 'doc-1', name: 'One', kind: 'note' }] };

export function manager(handlers: Record<string, Handler>, over: Partial<SessionDeps> = {}) {
  const backEnd = fakeBackEnd({
    vorn_open_workbook: () => '/tmp/s1',
    vorn_read_manifest: () => manifest,
    vorn_get_file_mtime: () => '100',
    vorn_close_workbook: () => null,
    ...handlers,
  });
  const log = vi.fn();
  const sessions = new WorkbookSessionManager({
    invoke: backEnd.invoke,
    isDesktop: () => true,
    log,
    readLibraries: async () => [],
    requireAppDir: async () => '/app',
    ...over,
  });
  return { sessions, log, ...backEnd };
}

