// A stand-in for the back end's metadata file commands: files held in memory, every call
// answered after a turn of the event loop so that overlapping calls interleave as in the page.
import { FileQueues, type InvokeFn, type MetadataRoot } from './metadataFiles';

const FILES: Record<string, string> = {
  vorn_read_task_lists: 'tasklists.json',
  vorn_write_task_lists: 'tasklists.json',
  vorn_read_task_index: 'taskindex.json',
  vorn_write_task_index: 'taskindex.json',
  vorn_read_workflow_lists: 'workflowlists.json',
  vorn_write_workflow_lists: 'workflowlists.json',
};

export function fakeMetadataBackend() {
  const files = new Map<string, unknown>();
  const calls: string[] = [];
  const invoke: InvokeFn = async <T,>(cmd: string, args: Record<string, unknown> = {}) => {
    calls.push(cmd);
    await new Promise((r) => setTimeout(r, 0));
    const name = FILES[cmd];
    if (!name) throw new Error(`unexpected command ${cmd}`);
    const path = `${String(args.libraryPath)}/.vorn/${name}`;
    if (cmd.startsWith('vorn_read_')) return (files.has(path) ? structuredClone(files.get(path)) : null) as T;
    files.set(path, structuredClone(args.index ?? args.registry));
    return null as T;
  };
  return { files, calls, invoke };
}

export function diskRoot(invoke: InvokeFn, libraryPath = '/lib', queues = new FileQueues()): MetadataRoot {
  const stored = new Map<string, unknown>();
  return {
    invoke,
    isDesktop: true,
    libraryPath,
    remoteLibraryId: null,
    requireAppDir: async () => '/app',
    store: { read: (key: string) => stored.get(key) ?? null, write: (key, value) => void stored.set(key, value) },
    queues,
  };
}
