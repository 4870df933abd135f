// The column commands of the list editor: the header's column menu and the "Add Column" dialog,
// with the choice lists they offer worked out from the schema and the loaded lists.
import { useMemo } from 'react';
import { columnKeys, columnTitle, normalizeField, type FieldSchema, type ListSchema, type Participant, type RelationTargets } from '../model';
import type { ColumnTypeChange, NewColumnRequest } from '../document/types';
import type { LookupSpec } from '../schema';
import { AddColumnDialog, ColumnHeaderMenu, type LookupSource, type OptionSet } from '../columns';

export interface ColumnCommands {
  onAddColumn: (request: NewColumnRequest) => Promise<void> | void;
  onRenameColumn: (key: string, title: string, description?: string) => void;
  onChangeColumnType: (key: string, change: ColumnTypeChange) => void;
  onSetColumnFormula: (key: string, text: string) => void;
  onSetColumnWrapText: (key: string, wrap: boolean) => void;
  onUpdateLookup: (key: string, lookup: LookupSpec, targetType: string, targetFormat?: string) => void;
  onDeleteColumn: (key: string) => void;
  onSetPrimaryField: (key: string) => void;
  onSetDetailField: (key: string) => void;
  onClearDetailField: () => void;
  /** The columns' order as the record dialog left it, kept as the list's own order. */
  onReorderColumns?: (order: string[]) => void;
  /** Lists a link may point to: a document name in a library, a document id in a workbook. */
  relationTargetChoices: readonly { documentName: string; label: string }[];
  standardSets?: readonly OptionSet[];
}

export interface HeaderMenuRequest {
  key: string;
  field: FieldSchema | undefined;
  x: number;
  y: number;
  sortDirection?: 'asc' | 'desc';
  toggleSort: () => void;
}

function lookupSources(schema: ListSchema, targets: RelationTargets | null | undefined): LookupSource[] {
  const out: LookupSource[] = [];
  for (const [key, field] of Object.entries(schema.properties)) {
    if (field.type !== 'relation' || !field.relation) continue;
    const target = targets?.[field.relation.targetDocumentId ?? field.relation.targetDocumentName ?? ''];
    const targetColumns = target
      ? columnKeys(target.schema)
          .filter((k) => k !== 'id')
          .map((k) => {
            const f = normalizeField(target.schema.properties[k]);
            return { key: k, title: columnTitle(k, f), type: String(f.type ?? 'string'), format: f.format };
          })
      : [];
    out.push({ key, title: columnTitle(key, field), targetColumns });
  }
  return out;
}

export function ColumnMenus(props: {
  schema: ListSchema;
  commands: ColumnCommands;
  participants?: readonly Participant[];
  relationTargets?: RelationTargets | null;
  menu: HeaderMenuRequest | null;
  onCloseMenu: () => void;
  /** The "Add Column" dialog is open; with a key the new column goes after it. */
  adding: { afterKey: string | null } | null;
  onAdding: (adding: { afterKey: string | null } | null) => void;
  onFitWidth: (key: string) => void;
  confirm: (message: string) => Promise<boolean>;
}) {
  const { schema, commands } = props;
  const formulaColumns = useMemo(() => columnKeys(schema).filter((k) => k !== 'id').map((k) => ({ key: k, title: columnTitle(k, schema.properties[k]) })), [schema]);
  const sources = useMemo(() => lookupSources(schema, props.relationTargets), [schema, props.relationTargets]);
  const lists = { relationTargets: commands.relationTargetChoices, participants: props.participants, standardSets: commands.standardSets };
  const menu = props.menu;
  return (
    <>
      {menu && (
        <ColumnHeaderMenu
          key={`${menu.key}:${menu.x}:${menu.y}`}
          {...lists}
          columnKey={menu.key}
          field={menu.field}
          x={menu.x}
          y={menu.y}
          isPrimary={schema.primaryField === menu.key || (!schema.primaryField && columnKeys(schema).find((k) => k !== 'id') === menu.key)}
          isDetail={schema.detailField === menu.key}
          isReverseRelation={menu.field?.relation?.isReverse === true}
          sortDirection={menu.sortDirection}
          onSort={() => menu.toggleSort()}
          formulaColumns={formulaColumns}
          lookupSources={sources}
          onRename={commands.onRenameColumn}
          onChangeType={commands.onChangeColumnType}
          onUpdateLookup={commands.onUpdateLookup}
          onSetFormula={commands.onSetColumnFormula}
          onSetWrapText={commands.onSetColumnWrapText}
          onFitWidth={props.onFitWidth}
          onDelete={commands.onDeleteColumn}
          onSetPrimaryField={commands.onSetPrimaryField}
          onSetDetailField={commands.onSetDetailField}
          onClearDetailField={commands.onClearDetailField}
          onAddColumn={(afterKey) => props.onAdding({ afterKey })}
          onClose={props.onCloseMenu}
          confirm={props.confirm}
        />
      )}
      <AddColumnDialog
        opened={props.adding !== null}
        {...lists}
        formulaColumns={formulaColumns}
        lookupSources={sources}
        onClose={() => props.onAdding(null)}
        onAdd={commands.onAddColumn}
      />
    </>
  );
}
