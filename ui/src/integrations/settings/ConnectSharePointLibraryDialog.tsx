// Adding a SharePoint library from a folder link: the link is resolved (signing in when needed),
// its folder named, and only then connected.
import { useState } from 'react';
import { Button, Group, Modal, Stack, Text, TextInput } from '@mantine/core';
import { errorText, sharepointResolveUrl } from '../../foundation';
import { SHAREPOINT_LINK_PLACEHOLDER } from '../addresses';
import { Code } from './parts';
import { useSharePointAccount } from './useSharePointAccount';

export const SIGN_IN_TO_RESOLVE = 'Sign in to Microsoft to resolve this SharePoint folder.';

interface ResolvedFolder {
  service: string;
  config: unknown;
  name: string;
}

// A resolver failure that says the account is not signed in.
export function needsSignIn(message: string): boolean {
  const lower = message.toLowerCase();
  return lower.includes('not signed in') || lower.includes('not signed into');
}

export interface ConnectSharePointLibraryDialogProps {
  onConnect(link: string): Promise<void>;
  onClose(): void;
}

export function ConnectSharePointLibraryDialog({ onConnect, onClose }: ConnectSharePointLibraryDialogProps) {
  const account = useSharePointAccount();
  const [link, setLink] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [offerSignIn, setOfferSignIn] = useState(false);
  const [resolved, setResolved] = useState<ResolvedFolder | null>(null);

  const resolveNow = async (text: string) => {
    try {
      setResolved(await sharepointResolveUrl<ResolvedFolder>(text));
    } catch (e) {
      const message = errorText(e);
      if (needsSignIn(message)) {
        setOfferSignIn(true);
        setError(SIGN_IN_TO_RESOLVE);
      } else {
        setError(message);
      }
    }
  };
  const resolve = async () => {
    const text = link.trim();
    if (text === '' || busy) return;
    setBusy(true);
    setError(null);
    setOfferSignIn(false);
    await resolveNow(text);
    setBusy(false);
  };
  const signInAndResolve = async () => {
    setBusy(true);
    setError(null);
    try {
      await account.signIn();
      setOfferSignIn(false);
      await resolveNow(link.trim());
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  const connect = async () => {
    setBusy(true);
    setError(null);
    try {
      await onConnect(link.trim());
      onClose();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Modal opened onClose={onClose} title="Connect SharePoint Library" centered classNames={{ content: 'dialog-panel sharepoint-dialog' }}>
      <Stack gap="sm">
        <Text size="sm">
          Paste a link to the SharePoint folder you want to use as a library — the folder’s address-bar URL or a “Copy link”
          share link both work. Vorn will only browse and open <Code>.vorn</Code> workbooks in this folder; loose notes and
          lists aren’t supported for SharePoint libraries yet.
        </Text>
        <Group gap="xs" wrap="nowrap" align="flex-end">
          <TextInput
            className="sharepoint-link"
            aria-label="SharePoint folder link"
            placeholder={SHAREPOINT_LINK_PLACEHOLDER}
            value={link}
            data-autofocus
            spellCheck={false}
            style={{ flex: 1 }}
            onChange={(e) => {
              setLink(e.currentTarget.value);
              setResolved(null);
              setOfferSignIn(false);
            }}
            onKeyDown={(e) => {
              if (e.key === 'Enter') {
                e.preventDefault();
                void resolve();
              }
            }}
          />
          <Button size="compact-sm" variant="default" disabled={busy || link.trim() === ''} onClick={() => void resolve()}>
            Resolve
          </Button>
        </Group>
        {resolved && (
          <Text size="sm">
            This link points to: <strong>{resolved.name}</strong>
          </Text>
        )}
        {error && <div className="integration-error-text">{error}</div>}
        {offerSignIn && (
          <Group>
            <Button size="compact-sm" disabled={busy || account.signingIn} onClick={() => void signInAndResolve()}>
              {account.signingIn ? 'Signing in...' : 'Sign in to Microsoft'}
            </Button>
          </Group>
        )}
        <Group className="dialog-actions">
          <Button variant="default" disabled={busy} onClick={onClose}>
            Cancel
          </Button>
          <Button disabled={busy || !resolved} onClick={() => void connect()}>
            Connect
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}
