// "Connect SharePoint Library": a pasted folder link is resolved (signing in first when needed),
// its folder named, and connected as a new library.
import { useState, type KeyboardEvent } from 'react';
import { Button, Group, Modal, Stack, TextInput } from '@mantine/core';
import { errorText } from '../foundation';
import {
  FOLDER_LINK_PLACEHOLDER,
  SIGN_IN_TO_RESOLVE,
  asksForSignIn,
  remoteFailureText,
  sharePointServices,
  type ResolvedSharePointFolder,
  type SharePointServices,
} from './sharepoint';
import { useSharePointAccount } from './useSharePointAccount';
import './remote.css';

export interface ConnectSharePointLibraryDialogProps {
  onConnect(link: string): Promise<void>;
  onClose(): void;
  services?: SharePointServices;
}

export function ConnectSharePointLibraryDialog({ onConnect, onClose, services = sharePointServices }: ConnectSharePointLibraryDialogProps) {
  const account = useSharePointAccount(services);
  const [link, setLink] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [resolved, setResolved] = useState<ResolvedSharePointFolder | null>(null);
  const [offerSignIn, setOfferSignIn] = useState(false);
  const trimmed = link.trim();

  const resolve = async () => {
    if (!trimmed || busy) return;
    setBusy(true);
    setError(null);
    setOfferSignIn(false);
    try {
      setResolved(await services.resolveFolder(trimmed));
    } catch (failure) {
      const text = errorText(failure);
      if (asksForSignIn(text)) {
        setOfferSignIn(true);
        setError(SIGN_IN_TO_RESOLVE);
      } else {
        setError(remoteFailureText(text));
      }
    } finally {
      setBusy(false);
    }
  };

  const signInThenResolve = async () => {
    setBusy(true);
    setError(null);
    try {
      await account.signIn();
      setOfferSignIn(false);
      setResolved(await services.resolveFolder(trimmed));
    } catch (failure) {
      setError(remoteFailureText(errorText(failure)));
    } finally {
      setBusy(false);
    }
  };

  const connect = async () => {
    setBusy(true);
    setError(null);
    try {
      await onConnect(trimmed);
      onClose();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      void resolve();
    }
  };

  return (
    <Modal
      opened
      onClose={() => !busy && onClose()}
      title="Connect SharePoint Library"
      centered
      classNames={{ content: 'dialog-panel sharepoint-dialog' }}
    >
      <Stack gap="sm">
        <p className="sharepoint-dialog-text">
          Paste a link to the SharePoint folder you want to use as a library — the folder’s address-bar URL or a “Copy
          link” share link both work. Vorn will only browse and open <code>.vorn</code> workbooks in this folder; loose
          notes and lists aren’t supported for SharePoint libraries yet.
        </p>
        <Group gap="xs" wrap="nowrap" align="flex-end">
          <TextInput
            className="sharepoint-link-field"
            aria-label="SharePoint folder link"
            placeholder={FOLDER_LINK_PLACEHOLDER}
            value={link}
            data-autofocus
            spellCheck={false}
            onChange={(e) => {
              setLink(e.currentTarget.value);
              setResolved(null);
              setOfferSignIn(false);
            }}
            onKeyDown={onKeyDown}
          />
          <Button className="sharepoint-resolve" variant="default" disabled={busy || !trimmed} onClick={() => void resolve()}>
            Resolve
          </Button>
        </Group>
        {resolved && (
          <p className="sharepoint-resolved">
            This link points to: <strong>{resolved.name}</strong>
          </p>
        )}
        {error && (
          <p className="remote-error" role="alert">
            {error}
          </p>
        )}
        {offerSignIn && (
          <Group justify="flex-start">
            <Button
              size="xs"
              className="sharepoint-sign-in"
              variant="default"
              disabled={busy || account.signingIn}
              onClick={() => void signInThenResolve()}
            >
              {account.signingIn ? 'Signing in...' : 'Sign in to Microsoft'}
            </Button>
          </Group>
        )}
        <Group justify="flex-end" className="dialog-actions">
          <Button variant="default" disabled={busy} onClick={onClose}>
            Cancel
          </Button>
          <Button variant="filled" disabled={busy || !resolved} onClick={() => void connect()}>
            Connect
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}
