// The active library's participants, read once per library for the lists' person columns.
import { useEffect, useState } from 'react';
import { invokeCommand } from '../foundation';
import type { Participant } from '../lists/model';

export function parseParticipants(text: string): Participant[] {
  try {
    const parsed = JSON.parse(text) as { participants?: unknown };
    return Array.isArray(parsed?.participants)
      ? (parsed.participants as Participant[]).filter((p) => p && typeof p.id === 'string' && typeof p.name === 'string')
      : [];
  } catch {
    return [];
  }
}

const NONE: Participant[] = [];

export function useLibraryParticipants(libraryPath: string | null | undefined): Participant[] {
  const [state, setState] = useState<{ path: string; list: Participant[] } | null>(null);
  useEffect(() => {
    if (!libraryPath) return;
    let alive = true;
    invokeCommand<string>('vorn_read_participants', { libraryPath })
      .then((text) => alive && setState({ path: libraryPath, list: parseParticipants(text) }))
      .catch((error) => console.warn('Could not read the participants:', error));
    return () => {
      alive = false;
    };
  }, [libraryPath]);
  return state && state.path === libraryPath ? state.list : NONE;
}
