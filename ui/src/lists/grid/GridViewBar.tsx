// The view bar over the grid, wired to the views document and the live state.
import type { ListSchema, Participant } from '../model';
import type { ListViews, ViewDefinition } from '../schema';
import { createView, deleteView, duplicateView, renameView, saveActiveView, type GridViewState } from '../views/viewState';
import { ViewBar } from '../views/ViewBar';
import { viewOfKind } from './ViewKindBody';
import type { GridViews } from './useGridViews';

export interface GridViewBarProps {
  schema: ListSchema;
  grid: GridViews & { views: ListViews; liveState: GridViewState; snapshot: ViewDefinition };
  /** The live state as the active view would save it, and whether that differs from the snapshot. */
  captured: ViewDefinition;
  dirty: boolean;
  search: string;
  onSearch: (text: string) => void;
  searchSignal: number;
  participants?: Participant[];
  onImport?: () => void;
  onExport?: () => void;
  confirm?: (message: string) => Promise<boolean>;
  mobile?: boolean;
  extra?: React.ReactNode;
}

export function GridViewBar(props: GridViewBarProps) {
  const { schema, grid, captured } = props;
  const { views, activeId, liveState, snapshot } = grid;
  return (
    <ViewBar
      schema={schema}
      views={views}
      activeId={activeId}
      dirty={props.dirty}
      state={liveState}
      search={props.search}
      onSearch={props.onSearch}
      onState={(s) => grid.setState(s)}
      onSwitch={(id) => {
        const view = views.views.find((v) => v.id === id);
        if (!view) return;
        grid.applyView(view);
        if (views.defaultViewId !== id) grid.saveViews({ ...views, defaultViewId: id });
      }}
      onSave={() => {
        grid.saveViews(saveActiveView(views, captured));
        grid.setSnapshot(captured);
      }}
      participants={props.participants}
      searchOpenSignal={props.searchSignal}
      onImport={props.onImport}
      onExport={props.onExport}
      mobile={props.mobile}
      confirm={props.confirm}
      extra={props.extra}
      onRename={(id, name) => {
        grid.saveViews(renameView(views, id, name));
        // The snapshot carries the name that "Save view" writes back.
        if (id === activeId) grid.setSnapshot({ ...snapshot, name });
      }}
      onDuplicate={(id) => {
        const doc = duplicateView(views, id, Date.now());
        const copy = doc.views[doc.views.length - 1];
        if (copy.id === id) return;
        grid.saveViews(doc);
        grid.applyView(copy);
      }}
      onDelete={(id) => {
        const result = deleteView(views, id, activeId);
        if (!result) return;
        grid.saveViews(result.document);
        if (result.activeId !== activeId) grid.applyView(result.document.views.find((v) => v.id === result.activeId)!);
      }}
      onSaveAs={(name, kind) => {
        const doc = createView(views, viewOfKind(schema, captured, liveState, kind), name, Date.now());
        grid.saveViews(doc);
        grid.applyView(doc.views[doc.views.length - 1]);
      }}
    />
  );
}
