// A library's settings pages: storage locations, participants, and remote access over the local
// HTTP interface.
import { useEffect, useMemo, useRef, useState } from 'react';
import { Button, Select, TextInput, Tooltip } from '@mantine/core';
import { IconCopy, IconEye, IconEyeOff, IconPencil, IconTrash } from '@tabler/icons-react';
import {
  confirmAction,
  errorText,
  invokeCommand,
  isDesktopShell,
  requireAppDir,
  showAlert,
  stableId,
  withBridge,
  type Library,
} from '../foundation';
import {
  DUPLICATE_EMAIL_TEXT,
  grantRemoteAccess,
  importEntries,
  importReportText,
  maskedKey,
  participantsFileText,
  participantsRepositoryFor,
  revokeRemoteAccess,
  type JsonStore,
  type Participant,
  type ParticipantsRepository,
} from '../participants';
import { RemoteTemplatesFolderChooser } from '../templates';
import { DEFAULT_TEMPLATES_LOCATION, libraryFolderText, relativePathInside, templatesLocationOf } from './templatesLocation';
import { useLibrarySettingsData, type GrantRow } from './useLibrarySettingsData';
import './settings.css';

export type LibrarySettingsSection = 'location' | 'participants' | 'remoteAccess';

export interface LibrarySettingsDialogProps {
  library: Library;
  adapter?: JsonStore | null;
  section: string;
  onParticipantsChanged: () => void;
  onTemplatesLocationChange: (location: string | null) => Promise<void> | void;
  onLibraryFolderChange: (path: string) => Promise<void> | void;
  currentUser: Participant | null;
  onCurrentUserChange: (participant: Participant | null) => Promise<void> | void;
}

const pickFolder = async (title: string, defaultPath: string): Promise<string | null> => {
  const chosen = await withBridge((b) => b.dialog.open({ directory: true, multiple: false, title, defaultPath }));
  return typeof chosen === 'string' ? chosen : null;
};

export function LibrarySettingsDialog(props: LibrarySettingsDialogProps) {
  const { library, adapter } = props;
  const repository = useMemo(() => participantsRepositoryFor(adapter ?? null, library), [adapter, library]);
  const data = useLibrarySettingsData(library.id, repository, props.onParticipantsChanged);
  if (props.section === 'location') return <LocationPage {...props} />;
  if (props.section === 'remoteAccess') return <RemoteAccessPage library={library} data={data} />;
  return <ParticipantsPage {...props} repository={repository} data={data} />;
}

type SettingsData = ReturnType<typeof useLibrarySettingsData>;

// ---- storage locations ----

// A read-only path with its buttons; clicking the path chooses as the first button does.
function PathRow({ path, chooseLabel, disabled, onChoose, onUseDefault }: { path: string; chooseLabel: string; disabled: boolean; onChoose: () => void; onUseDefault?: () => void }) {
  return (
    <div className="settings-path-row">
      <input readOnly className="settings-path" value={path} title={path} aria-label={path} disabled={disabled} onClick={() => !disabled && onChoose()} />
      <Button variant="default" size="xs" disabled={disabled} onClick={onChoose}>
        {chooseLabel}
      </Button>
      {onUseDefault && (
        <Button variant="default" size="xs" disabled={disabled} onClick={onUseDefault}>
          Use default
        </Button>
      )}
    </div>
  );
}

function LocationPage({ library, onLibraryFolderChange, onTemplatesLocationChange }: LibrarySettingsDialogProps) {
  const remote = library.kind === 'remote';
  const [folderBusy, setFolderBusy] = useState(false);
  const [templatesBusy, setTemplatesBusy] = useState(false);
  // A remote library's folders are browsed in a dialog of our own; a local one's in the shell's.
  const [choosingRemote, setChoosingRemote] = useState(false);
  const root = libraryFolderText(library.path);
  const location = templatesLocationOf(library.templatesLocation);
  const templatesFolder = remote ? location : `${root}/${location}`;
  const custom = (library.templatesLocation ?? '').trim() !== '' && location !== DEFAULT_TEMPLATES_LOCATION;

  const changeFolder = async () => {
    if (!isDesktopShell() || folderBusy) return;
    const chosen = await pickFolder('Choose Library Folder', library.path);
    if (!chosen || chosen === library.path) return;
    setFolderBusy(true);
    try {
      await onLibraryFolderChange(chosen);
    } catch (error) {
      showAlert(`Failed to change the library folder: ${errorText(error)}`);
    } finally {
      setFolderBusy(false);
    }
  };
  const storeTemplates = async (relative: string | null) => {
    setTemplatesBusy(true);
    try {
      await onTemplatesLocationChange(relative === null || relative === DEFAULT_TEMPLATES_LOCATION ? null : relative);
    } catch (error) {
      showAlert(`Failed to save the templates folder: ${errorText(error)}`);
    } finally {
      setTemplatesBusy(false);
    }
  };
  const chooseTemplates = async () => {
    if (templatesBusy || !isDesktopShell()) return;
    if (remote) {
      if (library.remote) setChoosingRemote(true);
      return;
    }
    const chosen = await pickFolder('Choose Templates Folder', templatesFolder);
    if (!chosen) return;
    const relative = relativePathInside(root, chosen);
    if (!relative) {
      showAlert('Choose a folder inside the library folder, not the library folder itself.');
      return;
    }
    await storeTemplates(relative);
  };

  return (
    <>
      <div className="settings-item">
        <h3>Library folder</h3>
        {remote ? (
          <>
            <div className="settings-value" title={library.path}>
              {library.path}
            </div>
            <p>
              Remote {library.remote?.service || 'connection'} library — that name identifies it, but the files are fetched over
              the network rather than read from a folder on this machine.
            </p>
          </>
        ) : (
          <>
            <p>If you moved this library’s files outside Vorn, choose their new location here. Nothing on disk is moved or copied.</p>
            <PathRow path={library.path} chooseLabel="Change library folder…" disabled={folderBusy} onChoose={() => void changeFolder()} />
          </>
        )}
      </div>
      <div className="settings-item">
        <h3>Templates folder</h3>
        <p>
          {remote
            ? 'Templates are stored in this location within the remote library. Choose a folder within the library.'
            : `Default: ${root}/${DEFAULT_TEMPLATES_LOCATION}. Choose a folder within the library folder.`}
        </p>
        <PathRow
          path={templatesFolder}
          chooseLabel="Choose templates folder…"
          disabled={templatesBusy || (remote && !library.remote)}
          onChoose={() => void chooseTemplates()}
          onUseDefault={custom ? () => void storeTemplates(null) : undefined}
        />
      </div>
      {choosingRemote && library.remote && (
        <RemoteTemplatesFolderChooser
          remote={library.remote}
          invoke={invokeCommand}
          requireAppDir={requireAppDir}
          onCancel={() => setChoosingRemote(false)}
          onSelect={(path) => {
            setChoosingRemote(false);
            void storeTemplates(path);
          }}
        />
      )}
    </>
  );
}

// ---- participants ----

interface EditState {
  id: string | null;
  name: string;
  email: string;
}

// The id a new participant would get, recomputed while typing; an answer for an older text is dropped.
function useIdPreview(email: string): string {
  const [preview, setPreview] = useState('');
  const latest = useRef(email);
  latest.current = email;
  useEffect(() => {
    const text = email.trim();
    if (!text) {
      setPreview('');
      return;
    }
    void stableId(text).then((id) => {
      if (latest.current === email) setPreview(id);
    });
  }, [email]);
  return email.trim() ? preview : '';
}

function ParticipantForm({
  edit,
  busy,
  error,
  onChange,
  onCancel,
  onSave,
}: {
  edit: EditState;
  busy: boolean;
  error: string | null;
  onChange: (edit: EditState) => void;
  onCancel: () => void;
  onSave: () => void;
}) {
  const preview = useIdPreview(edit.email);
  const isNew = edit.id === null;
  const canSave = !busy && edit.name.trim() !== '' && (!isNew || edit.email.trim() !== '');
  return (
    <form
      className="participant-form"
      onSubmit={(e) => {
        e.preventDefault();
        if (canSave) onSave();
      }}
    >
      <TextInput
        label="Name"
        placeholder="Ada"
        data-autofocus
        autoFocus
        value={edit.name}
        onChange={(e) => onChange({ ...edit, name: e.currentTarget.value })}
      />
      <TextInput
        label="Email"
        placeholder="ada@example.com"
        disabled={!isNew}
        description={isNew ? undefined : 'Immutable after creation'}
        error={error ?? undefined}
        value={edit.email}
        onChange={(e) => onChange({ ...edit, email: e.currentTarget.value })}
      />
      {edit.email.trim() !== '' && <div className="participant-id-preview">id: {preview}</div>}
      <div className="participant-form-actions">
        <Button variant="default" size="xs" onClick={onCancel}>
          Cancel
        </Button>
        <Button size="xs" type="submit" disabled={!canSave}>
          Save
        </Button>
      </div>
    </form>
  );
}

function ParticipantsPage({
  library,
  repository,
  data,
  currentUser,
  onCurrentUserChange,
}: LibrarySettingsDialogProps & { repository: ParticipantsRepository; data: SettingsData }) {
  const { participants, participantsLoaded } = data;
  const [edit, setEdit] = useState<EditState | null>(null);
  const [busy, setBusy] = useState(false);
  const [formError, setFormError] = useState<string | null>(null);
  const currentInLibrary = currentUser ? participants.some((p) => p.id === currentUser.id) : true;

  const save = async () => {
    if (!edit) return;
    setBusy(true);
    setFormError(null);
    try {
      if (edit.id === null) await repository.createParticipant(edit.name.trim(), edit.email.trim());
      else await repository.updateParticipant(edit.id, edit.name.trim());
      await data.reload();
      setEdit(null);
    } catch (error) {
      // A second participant with the same e-mail is refused where it was typed.
      if (errorText(error) === DUPLICATE_EMAIL_TEXT) setFormError(DUPLICATE_EMAIL_TEXT);
      else console.warn('Failed to save participant:', error);
    } finally {
      setBusy(false);
    }
  };

  const remove = async (p: Participant) => {
    if (!(await confirmAction(`Delete "${p.name}"? This also removes their remote access to this library.`))) return;
    try {
      await repository.deleteParticipant(p.id);
      await revokeRemoteAccess(library.id, p.id);
    } catch (error) {
      console.warn('Failed to delete participant:', error);
    }
    await data.reload();
  };

  const exportFile = async () => {
    if (!isDesktopShell()) return showAlert('Export is only available in the desktop app.');
    try {
      const path = await withBridge((b) =>
        b.dialog.save({
          title: 'Export Participants',
          defaultPath: `${library.name} Participants.json`,
          filters: [{ name: 'JSON', extensions: ['json'] }],
        }),
      );
      if (typeof path !== 'string' || !path) return;
      await invokeCommand('vorn_write_text_file', { path, contents: participantsFileText(participants) });
    } catch (error) {
      showAlert(`Failed to export participants: ${errorText(error)}`);
    }
  };

  const importFile = async () => {
    if (!isDesktopShell()) return showAlert('Import is only available in the desktop app.');
    try {
      const path = await withBridge((b) =>
        b.dialog.open({ title: 'Import Participants', multiple: false, filters: [{ name: 'JSON', extensions: ['json'] }] }),
      );
      if (typeof path !== 'string' || !path) return;
      const text = await invokeCommand<string>('vorn_read_text_file', { path });
      const report = await repository.importParticipants(importEntries(text));
      await data.reload();
      showAlert(importReportText(report));
    } catch (error) {
      showAlert(`Failed to import participants: ${errorText(error)}`);
    }
  };

  const options = participants.map((p) => ({ value: p.id, label: `${p.name} (${p.email ?? ''})` }));
  return (
    <>
      <div className="settings-item">
        <h3>Me</h3>
        <p>
          Which participant you are. Recorded as the “created by” and “modified by” of rows you change in lists that track
          changes. Stored on this computer only; leave it unset to record just the times.
        </p>
        <Select
          className="settings-me-select"
          aria-label="Me"
          searchable
          clearable
          data={options}
          value={currentUser?.id ?? null}
          placeholder={participants.length === 0 ? 'Add a participant first' : 'Not set'}
          disabled={!participantsLoaded || participants.length === 0}
          onChange={(id) => void onCurrentUserChange(id ? (participants.find((p) => p.id === id) ?? null) : null)}
          comboboxProps={{ zIndex: 1200 }}
        />
        {currentUser && !currentInLibrary && participantsLoaded && (
          <p className="settings-note">
            Currently set to {currentUser.name} ({currentUser.email}), who isn’t in this library’s participants. That’s fine — the
            setting is shared across libraries.
          </p>
        )}
      </div>
      <div className="settings-item">
        <div className="settings-item-heading">
          <h3>Participants</h3>
          <span className="settings-item-tools">
            <Button variant="default" size="xs" onClick={() => void exportFile()}>
              Export
            </Button>
            <Button variant="default" size="xs" onClick={() => void importFile()}>
              Import
            </Button>
          </span>
        </div>
        <p>
          Shared with everyone who has access to this library’s folder — visible to all, so it never contains credentials. Used for
          table row assignments and as the pool Remote Access grants below draw from.
        </p>
        {!participantsLoaded ? (
          <p>Loading…</p>
        ) : participants.length === 0 ? (
          <p className="settings-empty">No participants yet.</p>
        ) : (
          <ul className="participant-list">
            {participants.map((p) => (
              <li className="participant-row" key={p.id} data-participant-id={p.id}>
                <span className="participant-name">{p.name}</span>
                <span className="participant-email">{p.email}</span>
                <Tooltip label="Edit name">
                  <button
                    type="button"
                    className="settings-icon-button"
                    aria-label="Edit name"
                    onClick={() => {
                      setFormError(null);
                      setEdit({ id: p.id, name: p.name, email: p.email ?? '' });
                    }}
                  >
                    <IconPencil size={15} stroke={1.8} />
                  </button>
                </Tooltip>
                <Tooltip label="Delete participant">
                  <button type="button" className="settings-icon-button danger" aria-label="Delete participant" onClick={() => void remove(p)}>
                    <IconTrash size={15} stroke={1.8} />
                  </button>
                </Tooltip>
              </li>
            ))}
          </ul>
        )}
        {edit ? (
          <ParticipantForm
            edit={edit}
            busy={busy}
            error={formError}
            onChange={(next) => {
              setFormError(null);
              setEdit(next);
            }}
            onCancel={() => setEdit(null)}
            onSave={() => void save()}
          />
        ) : (
          <div>
            <Button
              variant="default"
              size="xs"
              onClick={() => {
                setFormError(null);
                setEdit({ id: null, name: '', email: '' });
              }}
            >
              New participant
            </Button>
          </div>
        )}
      </div>
    </>
  );
}

// ---- remote access ----

function GrantKey({ grant, onCopy, copied }: { grant: GrantRow; onCopy: (key: string) => void; copied: boolean }) {
  const [revealed, setRevealed] = useState(false);
  return (
    <div className="grant-key-line">
      <Tooltip label="Click to copy">
        <code className="grant-key" role="button" tabIndex={0} onClick={() => onCopy(grant.accessKey)} onKeyDown={(e) => e.key === 'Enter' && onCopy(grant.accessKey)}>
          {copied ? 'Copied!' : revealed ? grant.accessKey : maskedKey(grant.accessKey)}
        </code>
      </Tooltip>
      <button type="button" className="settings-icon-button" aria-label="Copy" title="Copy" onClick={() => onCopy(grant.accessKey)}>
        <IconCopy size={14} stroke={1.8} />
      </button>
      <button
        type="button"
        className="settings-icon-button"
        aria-label={revealed ? 'Hide' : 'Reveal'}
        title={revealed ? 'Hide' : 'Reveal'}
        onClick={() => setRevealed((r) => !r)}
      >
        {revealed ? <IconEyeOff size={14} stroke={1.8} /> : <IconEye size={14} stroke={1.8} />}
      </button>
    </div>
  );
}

function RemoteAccessPage({ library, data }: { library: Library; data: SettingsData }) {
  const { grants, grantsLoaded, participants } = data;
  const [choice, setChoice] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [copiedKey, setCopiedKey] = useState<string | null>(null);
  const lastCopied = useRef<string | null>(null);
  const ungranted = participants.filter((p) => !grants.some((g) => g.participantId === p.id));

  const copy = async (key: string) => {
    try {
      await navigator.clipboard.writeText(key);
    } catch {
      return;
    }
    lastCopied.current = key;
    setCopiedKey(key);
    setTimeout(() => {
      if (lastCopied.current === key) setCopiedKey(null);
    }, 1500);
  };
  const run = async (change: () => Promise<unknown>) => {
    setBusy(true);
    try {
      await change();
    } catch (error) {
      console.warn('Failed to change remote access:', error);
    } finally {
      await data.reloadGrants();
      setBusy(false);
    }
  };

  return (
    <div className="settings-item">
      <h3>Remote Access</h3>
      <p>
        Local to this machine. Grants a participant access to this library over Vorn’s external HTTP interface, using the access key
        below as credential — there’s no other authentication yet, so treat it like a password. Unlike the Participants list above,
        this is never shared.
      </p>
      {!grantsLoaded ? (
        <p>Loading…</p>
      ) : grants.length === 0 ? (
        <p className="settings-empty">No one has remote access yet.</p>
      ) : (
        <ul className="grant-list">
          {grants.map((g) => (
            <li className="grant-row" key={g.participantId} data-participant-id={g.participantId}>
              <div className="grant-who">
                <span className="participant-name">{g.name}</span>
                <GrantKey grant={g} copied={copiedKey === g.accessKey} onCopy={(key) => void copy(key)} />
              </div>
              <Tooltip label="Regenerate access key">
                <Button variant="default" size="xs" disabled={busy} onClick={() => void run(() => grantRemoteAccess(library.id, g.participantId))}>
                  Regenerate access key
                </Button>
              </Tooltip>
              <Tooltip label="Revoke access">
                <Button
                  variant="default"
                  size="xs"
                  className="danger-button"
                  disabled={busy}
                  onClick={() => void run(() => revokeRemoteAccess(library.id, g.participantId))}
                >
                  Revoke access
                </Button>
              </Tooltip>
            </li>
          ))}
        </ul>
      )}
      {ungranted.length > 0 && (
        <div className="grant-new">
          <Select
            aria-label="Grant access to"
            placeholder="Grant access to…"
            data={ungranted.map((p) => ({ value: p.id, label: p.name }))}
            value={choice}
            onChange={setChoice}
            comboboxProps={{ zIndex: 1200 }}
          />
          <Button
            size="xs"
            disabled={busy || !choice}
            onClick={() => {
              const id = choice;
              if (!id) return;
              setChoice(null);
              void run(() => grantRemoteAccess(library.id, id));
            }}
          >
            Grant
          </Button>
        </div>
      )}
    </div>
  );
}
