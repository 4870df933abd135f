// "Report an issue": the dialog that loads the service's form once per session and shows it.
import { useEffect, useSyncExternalStore } from 'react';
import { Button, Group, Loader, Modal, Stack, Text } from '@mantine/core';
import { errorText, type AppInfo } from '../foundation';
import type { FeedbackTransport, FormDefinition } from './form';
import { FeedbackForm } from './FeedbackForm';
import './feedback.css';

export const FEEDBACK_DEFAULT_TITLE = 'Report an issue';

interface DefinitionState {
  definition: FormDefinition | null;
  error: string | null;
  loading: boolean;
}

// The form definition of the session: fetched the first time it is needed and kept; a failed load
// stays shown until the user tries again.
export class DefinitionStore {
  private state: DefinitionState = { definition: null, error: null, loading: false };
  private listeners = new Set<() => void>();

  getState = (): DefinitionState => this.state;
  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
  private set(patch: Partial<DefinitionState>): void {
    this.state = { ...this.state, ...patch };
    for (const listener of this.listeners) listener();
  }

  load(transport: FeedbackTransport): void {
    const { definition, error, loading } = this.state;
    if (definition || error || loading) return;
    this.set({ loading: true });
    transport.loadConfig().then(
      (loaded) => this.set({ definition: loaded, loading: false }),
      (failure) => this.set({ error: errorText(failure), loading: false }),
    );
  }

  retry(transport: FeedbackTransport): void {
    this.set({ error: null });
    this.load(transport);
  }
}

export const sessionDefinitions = new DefinitionStore();

export interface FeedbackDialogProps {
  opened: boolean;
  onClose: () => void;
  transport: FeedbackTransport;
  appInfo: AppInfo;
  store?: DefinitionStore;
}

export function FeedbackDialog({ opened, onClose, transport, appInfo, store = sessionDefinitions }: FeedbackDialogProps) {
  const state = useSyncExternalStore(store.subscribe, store.getState);
  useEffect(() => {
    if (opened) store.load(transport);
  }, [opened, store, transport]);
  return (
    <Modal
      opened={opened}
      onClose={onClose}
      title={state.definition?.title ?? FEEDBACK_DEFAULT_TITLE}
      size="lg"
      centered
      zIndex={1100}
      classNames={{ content: 'dialog-panel feedback-dialog' }}
    >
      {state.error ? (
        <Stack gap="sm">
          <div className="feedback-notice danger" role="alert">
            <div className="feedback-notice-title">Could not load the feedback form</div>
            <div>{state.error}</div>
          </div>
          <Group className="dialog-actions">
            <Button variant="default" onClick={() => store.retry(transport)}>
              Try again
            </Button>
          </Group>
        </Stack>
      ) : state.definition ? (
        <FeedbackForm definition={state.definition} transport={transport} appInfo={appInfo} onClose={onClose} />
      ) : (
        <Group gap="xs" className="feedback-loading">
          <Loader size="xs" />
          <Text size="sm">Loading form…</Text>
        </Group>
      )}
    </Modal>
  );
}
