// The one password dialog of workbooks: unlock to open, encrypt with a new password, decrypt.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { Button, Checkbox, Group, Modal, Stack, TextInput } from '@mantine/core';
import './workbooks.css';
import { MIN_NEW_PASSWORD_LENGTH } from './encryption';

export type PasswordMode = 'unlock' | 'encrypt' | 'decrypt';

export interface PasswordRequest {
  mode: PasswordMode;
  workbookName: string;
  error?: string | null;
  // The password just refused: the field shows it again, selected, so the next attempt replaces it.
  refused?: string;
}

const TEXTS: Record<PasswordMode, { title: string; label: string; confirm: string }> = {
  unlock: { title: 'Unlock', label: 'Password', confirm: 'Open' },
  encrypt: { title: 'Encrypt', label: 'New password', confirm: 'Encrypt' },
  decrypt: { title: 'Decrypt', label: 'Password', confirm: 'Decrypt' },
};

export const PASSPHRASE_HINT =
  'Use a long passphrase. ZIP encryption derives its key quickly, so a short password can be guessed offline even though the file itself is AES-256.';
export const ACKNOWLEDGE_TEXT = 'I understand there is no way to recover this workbook if I forget the password.';
export const MISMATCH_TEXT = "The passwords don't match.";

export function canSubmitPassword(
  mode: PasswordMode,
  password: string,
  confirmation: string,
  acknowledged: boolean,
): boolean {
  if (password === '') return false;
  if (mode !== 'encrypt') return true;
  return password.length >= MIN_NEW_PASSWORD_LENGTH && password === confirmation && acknowledged;
}

export function PasswordDialog({ request, onAnswer }: { request: PasswordRequest; onAnswer: (password: string | null) => void }) {
  const { mode } = request;
  const texts = TEXTS[mode];
  const [password, setPassword] = useState(request.error ? (request.refused ?? '') : '');
  const [confirmation, setConfirmation] = useState('');
  const [acknowledged, setAcknowledged] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  // Each new error text selects what was typed, so the next attempt replaces it.
  useEffect(() => {
    const timer = setTimeout(() => (request.error ? field.current?.select() : field.current?.focus()), 0);
    return () => clearTimeout(timer);
  }, [request.error]);

  const ready = canSubmitPassword(mode, password, confirmation, acknowledged);
  const submit = () => {
    if (ready) onAnswer(password);
  };
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      submit();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      e.nativeEvent.stopImmediatePropagation();
      onAnswer(null);
    }
  };
  const tooShort = mode === 'encrypt' && password !== '' && password.length < MIN_NEW_PASSWORD_LENGTH;
  const mismatch = mode === 'encrypt' && confirmation !== '' && confirmation !== password;

  return (
    <Modal
      opened
      onClose={() => onAnswer(null)}
      title={`${texts.title} "${request.workbookName}"`}
      centered
      closeOnEscape={false}
      classNames={{ content: 'dialog-panel password-dialog' }}
    >
      <Stack gap="sm">
        <TextInput
          ref={field}
          type="password"
          label={texts.label}
          value={password}
          data-autofocus
          autoComplete={mode === 'encrypt' ? 'new-password' : 'current-password'}
          onChange={(e) => setPassword(e.currentTarget.value)}
          onKeyDown={onKeyDown}
        />
        {mode === 'encrypt' && (
          <>
            <TextInput
              type="password"
              label="Confirm password"
              value={confirmation}
              autoComplete="new-password"
              onChange={(e) => setConfirmation(e.currentTarget.value)}
              onKeyDown={onKeyDown}
            />
            {tooShort && <p className="password-dialog-hint">{`Use at least ${MIN_NEW_PASSWORD_LENGTH} characters.`}</p>}
            {mismatch && <p className="password-dialog-error">{MISMATCH_TEXT}</p>}
            <p className="password-dialog-hint">{PASSPHRASE_HINT}</p>
            <Checkbox
              className="password-dialog-acknowledge"
              size="xs"
              label={ACKNOWLEDGE_TEXT}
              checked={acknowledged}
              onChange={(e) => setAcknowledged(e.currentTarget.checked)}
            />
          </>
        )}
        {request.error && <p className="password-dialog-error">{request.error}</p>}
        <Group justify="flex-end" className="dialog-actions">
          <Button variant="default" onClick={() => onAnswer(null)}>
            Cancel
          </Button>
          <Button className="primary" disabled={!ready} onClick={submit}>
            {texts.confirm}
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}
