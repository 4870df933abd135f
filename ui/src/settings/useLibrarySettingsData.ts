// What a library's settings pages read: its participants and the access grants joined with them,
// loaded again after every change.
import { useCallback, useEffect, useRef, useState } from 'react';
import { listRemoteAccess, type Participant, type ParticipantsRepository, type RemoteAccessGrant } from '../participants';

export interface GrantRow extends RemoteAccessGrant {
  name: string;
  email: string;
}

export function joinGrants(grants: readonly RemoteAccessGrant[], participants: readonly Participant[]): GrantRow[] {
  return grants.map((g) => {
    const p = participants.find((x) => x.id === g.participantId);
    return { ...g, name: p?.name ?? g.participantId, email: p?.email ?? '' };
  });
}

export function useLibrarySettingsData(libraryId: string, repository: ParticipantsRepository, onParticipantsChanged: () => void) {
  const [participants, setParticipants] = useState<Participant[]>([]);
  const [participantsLoaded, setParticipantsLoaded] = useState(false);
  const [grants, setGrants] = useState<GrantRow[]>([]);
  const [grantsLoaded, setGrantsLoaded] = useState(false);
  const changed = useRef(onParticipantsChanged);
  changed.current = onParticipantsChanged;
  const generation = useRef(0);

  const loadGrants = useCallback(
    async (list: readonly Participant[]) => {
      const started = generation.current;
      const found = await listRemoteAccess(libraryId).catch(() => []);
      if (started !== generation.current) return;
      setGrants(joinGrants(found, list));
      setGrantsLoaded(true);
    },
    [libraryId],
  );

  const reload = useCallback(async () => {
    const started = generation.current;
    const list = await repository.getParticipants();
    if (started !== generation.current) return list;
    setParticipants(list);
    setParticipantsLoaded(true);
    changed.current();
    await loadGrants(list);
    return list;
  }, [repository, loadGrants]);

  useEffect(() => {
    generation.current++;
    setParticipantsLoaded(false);
    setGrantsLoaded(false);
    void reload();
  }, [reload]);

  return { participants, participantsLoaded, grants, grantsLoaded, reload, reloadGrants: () => loadGrants(participants) };
}
