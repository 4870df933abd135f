// Test support: one list opened through the document controller and the editor, over an in-memory
// store, as the workspace opens it; unmounting and opening again is reopening the list.
import { render, waitFor } from '@testing-library/react';
import { MantineProvider } from '@mantine/core';
import { useEffect, useState } from 'react';
import { expect } from 'vitest';
import type { ListRow } from '../model';
import { LibrarySchemaRepository, LibraryViewsRepository, TableRepository, type ListViews } from '../schema';
import type { FakeBackend } from '../schema/testSupport';
import { ListDocumentController, type DocumentPayload, type ListItem } from '../document';
import { TableEditor } from '.';

export function Opened({ backend, rows, onController, currentUserId }: { backend: FakeBackend; rows: ListRow[]; onController?: (c: ListDocumentController) => void; currentUserId?: string }) {
  const [controller] = useState(() => {
    const repo = new LibrarySchemaRepository({ invokeCommand: backend.invoke, libraryPath: '/lib', isDesktop: true });
    const item: ListItem = { id: 'Tasks.table.json', name: 'Tasks', kind: 'list', document: { rows, markdown: '' } };
    return new ListDocumentController({
      activeItem: item,
      draft: item.document!,
      setDraft: (d: DocumentPayload) => void d,
      items: [item],
      schemaRepository: repo,
      tableRepository: new TableRepository(repo),
      viewsRepository: new LibraryViewsRepository({ invokeCommand: backend.invoke, libraryPath: '/lib', isDesktop: true }),
      currentUserId,
      env: { invokeCommand: backend.invoke, isDesktop: () => true, confirm: async () => true, alert: () => {}, pickSaveFile: async () => null, pickOpenFile: async () => null },
    });
  });
  const [, redraw] = useState(0);
  useEffect(() => controller.subscribe(() => redraw((v) => v + 1)), [controller]);
  useEffect(() => {
    onController?.(controller);
    void controller.loadSchemas();
  }, [controller]);
  const schema = controller.activeTableSchema;
  if (!schema) return null;
  return (
    <TableEditor
      schema={schema}
      rows={controller.draft?.rows ?? []}
      onRowsChange={(next) => controller.handleTableRowsChange(next)}
      documentName="Tasks"
      onLoadViews={() => controller.handleLoadViews()}
      onSaveViews={(views: ListViews) => controller.handleSaveViews(views)}
      viewsRevision={controller.viewsRevision}
      printMode
      confirm={() => Promise.resolve(true)}
      columnCommands={{
        onAddColumn: (request) => controller.handleAddColumn(request),
        onRenameColumn: () => {},
        onChangeColumnType: () => {},
        onSetColumnFormula: () => {},
        onSetColumnWrapText: () => {},
        onUpdateLookup: () => {},
        onDeleteColumn: () => {},
        onSetPrimaryField: () => {},
        onSetDetailField: () => {},
        onClearDetailField: () => {},
        onReorderColumns: (order) => void controller.handleReorderColumns(order),
        relationTargetChoices: [],
      }}
    />
  );
}

/** Opens the list and waits for its rows; `headers` gives the shown column keys. */
export async function openList(backend: FakeBackend, rows: ListRow[], extra: Partial<Parameters<typeof Opened>[0]> = {}) {
  const utils = render(<Opened backend={backend} rows={rows} {...extra} />, { wrapper: MantineProvider });
  await waitFor(() => expect(utils.container.querySelector('.table-grid-row')).not.toBeNull());
  const headers = () => [...utils.container.querySelectorAll('.table-grid-header-cell[data-column-key]')].map((h) => h.getAttribute('data-column-key'));
  return { ...utils, headers };
}
