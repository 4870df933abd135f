// Folder fields outside the grid: the row details field with its listing, the settings path field,
// and their three action buttons.
import type { ReactNode } from 'react';
import { IconArrowBackUp, IconFolder, IconFolderOpen, IconFolderSearch } from '@tabler/icons-react';
import { usePlatform } from '../../foundation';
import { LinkText } from './CellDisplay';
import { useFolderListing } from './FolderCell';
import { SHOWN_ENTRIES, entryPath, folderFromValue, folderStatusLine, isWebAddress, moreEntriesText } from './folders';
import { middleEllipsis } from './numberText';

const iconButton = {
  display: 'inline-flex',
  alignItems: 'center',
  justifyContent: 'center',
  width: 30,
  height: 30,
  border: 'none',
  background: 'transparent',
  color: 'inherit',
  cursor: 'pointer',
  padding: 0,
} as const;

export interface FolderActionButtonsProps {
  onChoose: () => void;
  /** Absent: no "Open folder" button. */
  onOpen?: () => void;
  /** Absent: no "Use default" button. */
  onUseDefault?: () => void;
  chooseLabel?: string;
  disabled?: boolean;
}

export function FolderActionButtons(props: FolderActionButtonsProps) {
  const choose = props.chooseLabel ?? 'Choose folder…';
  return (
    <span className="folder-action-buttons" style={{ display: 'inline-flex', gap: 2 }}>
      <button type="button" title={choose} aria-label={choose} style={iconButton} disabled={props.disabled} onClick={props.onChoose}>
        <IconFolderSearch size={17} aria-hidden="true" />
      </button>
      {props.onOpen && (
        <button type="button" title="Open folder" aria-label="Open folder" style={iconButton} disabled={props.disabled} onClick={props.onOpen}>
          <IconFolderOpen size={17} aria-hidden="true" />
        </button>
      )}
      {props.onUseDefault && (
        <button type="button" title="Use default" aria-label="Use default" style={iconButton} disabled={props.disabled} onClick={props.onUseDefault}>
          <IconArrowBackUp size={17} aria-hidden="true" />
        </button>
      )}
    </span>
  );
}

export interface FolderFieldProps {
  label: ReactNode;
  description?: ReactNode;
  value: unknown;
  /** The row's default folder (attachments folder and primary value), if the list has one. */
  defaultFolder?: string | null;
  onChange: (value: string) => void;
  /** The editor shown without the folder service (a browser or a mobile host). */
  plainEditor: ReactNode;
  chooseLabel?: string;
  disabled?: boolean;
}

export function FolderField(props: FolderFieldProps) {
  const { folders } = usePlatform();
  const web = isWebAddress(props.value);
  const chosen = folderFromValue(props.value);
  const folder = !folders || web ? null : chosen || props.defaultFolder || null;
  const { listing, loading, refresh } = useFolderListing(folder, folders);
  if (!folders) return <>{props.plainEditor}</>;
  const head = (
    <>
      <div className="folder-field-label">{props.label}</div>
      {props.description && <div className="folder-field-description">{props.description}</div>}
    </>
  );
  if (web) {
    return (
      <div className="folder-field">
        {head}
        <LinkText value={props.value} />
        <button type="button" className="folder-field-use-local" disabled={props.disabled} onClick={() => props.onChange('')}>
          Use local folder
        </button>
      </div>
    );
  }
  const valueEmpty = chosen === '';
  const status = folderStatusLine({ folder, loading, listing, valueEmpty });
  const entries = listing?.exists ? listing.entries.slice(0, SHOWN_ENTRIES) : [];
  const more = listing?.exists ? moreEntriesText(listing) : null;
  return (
    <div className="folder-field">
      {head}
      {entries.length > 0 && (
        <ul className="folder-field-entries" style={{ listStyle: 'none', margin: 0, padding: 0 }}>
          {entries.map((e) => (
            <li key={e.name} style={{ paddingLeft: e.isDir ? 0 : 16 }}>
              <button
                type="button"
                style={{ display: 'inline-flex', alignItems: 'center', gap: 4, border: 'none', background: 'transparent', color: 'inherit', cursor: 'pointer', padding: 0 }}
                onClick={() => void folders.open(entryPath(folder!, e.name))}
              >
                {e.isDir && <IconFolder size={14} aria-hidden="true" />}
                {e.name}
              </button>
            </li>
          ))}
        </ul>
      )}
      {more && <div className="folder-field-more">{more}</div>}
      {status && (
        <div className="folder-field-status" style={{ opacity: 0.6, fontSize: 12 }}>
          {status}
        </div>
      )}
      <FolderActionButtons
        chooseLabel={props.chooseLabel}
        disabled={props.disabled}
        onChoose={() => {
          void folders.pick(folder ?? undefined).then((picked) => {
            if (picked) props.onChange(picked);
          });
        }}
        onOpen={
          folder
            ? () => {
                if (valueEmpty) void folders.open(folder, { create: true }).then(refresh);
                else void folders.open(folder);
              }
            : undefined
        }
        onUseDefault={!valueEmpty && props.defaultFolder ? () => props.onChange('') : undefined}
      />
    </div>
  );
}

export interface FolderPathFieldProps extends FolderActionButtonsProps {
  path: string;
}

/** A read-only path that opens the chooser when clicked, followed by the action buttons. */
export function FolderPathField(props: FolderPathFieldProps) {
  return (
    <span className="folder-path-field" style={{ display: 'inline-flex', alignItems: 'center', gap: 4 }}>
      <input
        readOnly
        className="folder-path-input"
        style={{ fontSize: 12, height: 24 }}
        value={middleEllipsis(props.path)}
        title={props.path}
        aria-label={props.path}
        disabled={props.disabled}
        onClick={() => {
          if (!props.disabled) props.onChoose();
        }}
      />
      <FolderActionButtons {...props} />
    </span>
  );
}
