// The participants of a library, for the workflow's "Waiting on" choice and names.
import type { Participant } from '../lists/model';
import type { InvokeFn } from '../tasks/metadataFiles';

/** The library's participants; none when the file cannot be read or parsed. */
export async function readParticipants(invoke: InvokeFn, libraryPath: string): Promise<Participant[]> {
  try {
    const text = await invoke<string>('vorn_read_participants', { libraryPath });
    const parsed = JSON.parse(text) as { participants?: unknown };
    return Array.isArray(parsed.participants)
      ? parsed.participants.filter(
          (p): p is Participant => !!p && typeof p.id === 'string' && typeof p.name === 'string',
        )
      : [];
  } catch {
    return [];
  }
}
