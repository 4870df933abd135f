// The views document of a list and the change that adds new columns to every view.

export interface ViewColumn {
  key: string;
  order: number;
  visible?: boolean;
  width?: number;
}

export interface ViewDefinition {
  id: string;
  name: string;
  columns: ViewColumn[];
  [extra: string]: unknown;
}

export interface ListViews {
  version: 1;
  defaultViewId: string;
  views: ViewDefinition[];
  [extra: string]: unknown;
}

export function defaultViewsDocument(columns: ViewColumn[]): ListViews {
  return { version: 1, defaultViewId: 'default', views: [{ id: 'default', name: 'All Items', columns }] };
}

/** Adds new column keys, hidden, to every view; without a document, builds one over all keys. */
export function addColumnsToViews(
  document: ListViews | null | undefined,
  allKeys: readonly string[],
  newKeys: readonly string[],
): ListViews {
  if (!document || !Array.isArray(document.views)) {
    return defaultViewsDocument(
      allKeys.map((key, order) => (newKeys.includes(key) ? { key, order, visible: false } : { key, order, visible: true })),
    );
  }
  return {
    ...document,
    views: document.views.map((view) => {
      const columns = Array.isArray(view.columns) ? view.columns : [];
      const missing = newKeys.filter((k) => !columns.some((c) => c.key === k));
      if (!missing.length) return view;
      return {
        ...view,
        columns: [
          ...columns,
          ...missing.map((key, i) => ({ key, order: columns.length + i, visible: false })),
        ],
      };
    }),
  };
}
