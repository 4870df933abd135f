// The active library's participants and the current user ("Me"), as the workspace keeps them.
import { useCallback, useEffect, useState } from 'react';
import {
  invokeCommand,
  isDesktopShell,
  remoteReadLibraryMetadata,
  remoteWriteLibraryMetadata,
  stableId,
  type Library,
} from '../foundation';
import { LocalStorageJsonAdapter } from '../lists/schema/localStorageAdapter';
import { PARTICIPANTS_FILE, ParticipantsRepository, type JsonStore, type Participant } from './repository';

const browserStore = (): JsonStore => new LocalStorageJsonAdapter(window.localStorage);

export function participantsRepositoryFor(store: JsonStore | null, library: Library | null): ParticipantsRepository {
  return new ParticipantsRepository(store ?? browserStore(), library, {
    isDesktop: isDesktopShell,
    invoke: invokeCommand,
    readRemote: (l) => remoteReadLibraryMetadata(l.remote!, PARTICIPANTS_FILE),
    writeRemote: (l, contents) => remoteWriteLibraryMetadata(l.remote!, PARTICIPANTS_FILE, contents),
    stableId,
    warn: (message, error) => console.warn(message, error),
  });
}

export function useParticipants(repository: ParticipantsRepository) {
  const [participants, setParticipants] = useState<Participant[]>([]);
  const [loaded, setLoaded] = useState(false);
  const refresh = useCallback(async () => {
    const list = await repository.getParticipants();
    setParticipants(list);
    setLoaded(true);
    return list;
  }, [repository]);
  useEffect(() => {
    setLoaded(false);
    void refresh();
  }, [refresh]);
  return { participants, loaded, refresh };
}

export async function getCurrentUser(): Promise<Participant | null> {
  if (!isDesktopShell()) return null;
  return (await invokeCommand<Participant | null>('vorn_get_current_user')) ?? null;
}

export function useCurrentUser() {
  const [currentUser, setUser] = useState<Participant | null>(null);
  const [loaded, setLoaded] = useState(false);
  useEffect(() => {
    let alive = true;
    getCurrentUser()
      .then((user) => alive && setUser(user))
      .catch((error) => console.warn('Failed to load current user:', error))
      .finally(() => alive && setLoaded(true));
    return () => {
      alive = false;
    };
  }, []);
  const setCurrentUser = useCallback(async (user: Participant | null) => {
    if (isDesktopShell()) await invokeCommand('vorn_set_current_user', { user });
    setUser(user);
  }, []);
  return { currentUser, loaded, setCurrentUser };
}
