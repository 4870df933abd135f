// The settings mode: the tree in the left pane and the chosen page in the content pane. The pages of
// the outside services and of a library's settings plug in at `SettingsPage`.
import type { ReactNode } from 'react';
import { IconChevronRight } from '@tabler/icons-react';
import type { Library } from '../foundation';

export type SettingsSelection =
  | { scope: 'app'; category: string }
  | { scope: 'library'; libraryId: string; section: string };

export const SETTINGS_SELECTION_KEY = 'vorn.ui.settingsSelection';
export const DEFAULT_SELECTION: SettingsSelection = { scope: 'app', category: 'templates' };

export const APP_CATEGORIES: [string, string][] = [
  ['templates', 'Templates'],
  ['plugins', 'Plugins'],
  ['sharepoint', 'SharePoint'],
  ['airtable', 'Airtable'],
  ['slack', 'Slack'],
  ['assistant', 'Claude Desktop'],
];

export const LIBRARY_SECTIONS: [string, string][] = [
  ['location', 'Storage Locations'],
  ['participants', 'Participants'],
  ['optionSets', 'Option Sets'],
  ['remoteAccess', 'Remote Access'],
];

export function readSettingsSelection(text: string | null): SettingsSelection {
  try {
    const parsed = JSON.parse(text ?? '') as SettingsSelection | null;
    if (parsed && (parsed.scope === 'app' || parsed.scope === 'library')) return parsed;
  } catch {
    // Unreadable: the default page.
  }
  return DEFAULT_SELECTION;
}

// A selection whose library is gone, or whose category is unknown, shows the templates page.
export function effectiveSelection(selection: SettingsSelection, libraries: readonly Library[]): SettingsSelection {
  if (selection.scope === 'library') {
    return libraries.some((l) => l.id === selection.libraryId) ? selection : DEFAULT_SELECTION;
  }
  return APP_CATEGORIES.some(([id]) => id === selection.category) ? selection : DEFAULT_SELECTION;
}

function same(a: SettingsSelection, b: SettingsSelection): boolean {
  return JSON.stringify(a) === JSON.stringify(b);
}

export interface SettingsTreeProps {
  libraries: Library[];
  expanded: ReadonlySet<string>;
  selection: SettingsSelection;
  onToggle: (key: string) => void;
  onSelect: (selection: SettingsSelection) => void;
}

function Node({ label, open, onToggle, title, icon }: { label: string; open: boolean; onToggle: () => void; title?: string; icon?: ReactNode }) {
  return (
    <div className="settings-node" role="treeitem" aria-expanded={open} title={title} onClick={onToggle}>
      <IconChevronRight size={14} stroke={1.8} className={`settings-chevron${open ? ' open' : ''}`} />
      {icon}
      <span>{label}</span>
    </div>
  );
}

export function SettingsTree({ libraries, expanded, selection, onToggle, onSelect }: SettingsTreeProps) {
  const child = (key: string, label: string, target: SettingsSelection) => (
    <div
      key={key}
      role="treeitem"
      className={`settings-child${same(target, selection) ? ' active' : ''}`}
      onClick={() => onSelect(target)}
    >
      {label}
    </div>
  );
  return (
    <div className="settings-tree" role="tree" aria-label="Settings">
      <Node
        label="Vorn"
        open={expanded.has('vorn')}
        onToggle={() => onToggle('vorn')}
        icon={<img src="/vorn.png" width={13} height={13} alt="" />}
      />
      {expanded.has('vorn') && APP_CATEGORIES.map(([id, label]) => child(`app:${id}`, label, { scope: 'app', category: id }))}
      {libraries.length === 0 && <div className="settings-none">No libraries yet</div>}
      {libraries.map((library) => (
        <div key={library.id}>
          <Node label={library.name} title={library.path} open={expanded.has(library.id)} onToggle={() => onToggle(library.id)} />
          {expanded.has(library.id) &&
            LIBRARY_SECTIONS.map(([id, label]) =>
              child(`${library.id}:${id}`, label, { scope: 'library', libraryId: library.id, section: id }),
            )}
        </div>
      ))}
    </div>
  );
}

export function settingsHeading(selection: SettingsSelection, libraries: readonly Library[]): string {
  if (selection.scope === 'app') return APP_CATEGORIES.find(([id]) => id === selection.category)?.[1] ?? '';
  const section = LIBRARY_SECTIONS.find(([id]) => id === selection.section)?.[1] ?? '';
  const library = libraries.find((l) => l.id === selection.libraryId);
  return `${section} — ${library?.name ?? ''}`;
}

// Which body a settings page shows. The pages of the outside services, a library's settings and
// its option sets belong to their own features and plug in through `SettingsPages`.
export type SettingsBody =
  | { kind: 'templates' }
  | { kind: 'optionSets'; libraryId: string }
  | { kind: 'library'; libraryId: string; section: string }
  | { kind: 'integration'; category: string }
  | { kind: 'assistant' };

export function settingsBody(selection: SettingsSelection): SettingsBody {
  if (selection.scope === 'library') {
    return selection.section === 'optionSets'
      ? { kind: 'optionSets', libraryId: selection.libraryId }
      : { kind: 'library', libraryId: selection.libraryId, section: selection.section };
  }
  if (selection.category === 'templates') return { kind: 'templates' };
  if (selection.category === 'assistant') return { kind: 'assistant' };
  return { kind: 'integration', category: selection.category };
}

// What a library's settings report back to the root.
export interface LibrarySettingsCallbacks {
  onParticipantsChanged(): void;
  onTemplatesLocationChanged(location: string | null): void;
  onLibraryFolderChanged(path: string): void;
  onCurrentUserChanged(participantId: string | null): void;
}

export interface SettingsPages {
  optionSets: (props: { library: Library }) => ReactNode;
  library: (props: { library: Library; section: string; callbacks: LibrarySettingsCallbacks }) => ReactNode;
  integration: (props: { category: string }) => ReactNode;
  assistant: (props: { libraries: readonly Library[]; activeLibraryId: string | null }) => ReactNode;
}

export interface SettingsPageProps {
  selection: SettingsSelection;
  libraries: readonly Library[];
  activeLibraryId?: string | null;
  pages: SettingsPages;
  libraryCallbacks?: (libraryId: string) => LibrarySettingsCallbacks;
}

const noCallbacks: LibrarySettingsCallbacks = {
  onParticipantsChanged: () => {},
  onTemplatesLocationChanged: () => {},
  onLibraryFolderChanged: () => {},
  onCurrentUserChanged: () => {},
};

function TemplatesBody() {
  return (
    <div className="settings-item">
      <h3>Templates</h3>
      <p>
        Manage note and workbook templates in the <strong>Templates</strong> view (accessed using the sidebar view
        switcher). It shows your <strong>Personal</strong> templates and, when a library is active, that library’s own{' '}
        <strong>Templates</strong> folder. When you create a new note or workbook, the “from template” chevron offers
        both.
      </p>
    </div>
  );
}

function Body({ selection, libraries, activeLibraryId = null, pages, libraryCallbacks }: SettingsPageProps) {
  const body = settingsBody(selection);
  if (body.kind === 'templates') return <TemplatesBody />;
  if (body.kind === 'assistant') {
    return pages.assistant({ libraries, activeLibraryId });
  }
  if (body.kind === 'integration') {
    return pages.integration({ category: body.category });
  }
  const library = libraries.find((l) => l.id === body.libraryId);
  if (!library) return <TemplatesBody />;
  if (body.kind === 'optionSets') return pages.optionSets({ library });
  const callbacks = libraryCallbacks?.(library.id) ?? noCallbacks;
  return pages.library({ library, section: body.section, callbacks });
}

export function SettingsPage(props: SettingsPageProps) {
  return (
    <section className="settings-page">
      <h2>{settingsHeading(props.selection, props.libraries)}</h2>
      <div className="settings-list">
        <Body {...props} />
      </div>
    </section>
  );
}
