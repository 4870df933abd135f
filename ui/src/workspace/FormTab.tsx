// A form tab of a workbook: the form surface bound to the workbook's stores, under the document
// header. The answers go into the tab's draft; the tab's save writes them into the workbook.
import { Suspense, useEffect, useState, type ReactNode } from 'react';
import { Text } from '@mantine/core';
import { showAlert } from '../foundation';
import { lazyView } from '../foundation/lazyView';
import type { FormData, FormTabContext, FormsController } from '../forms';
import '../forms/forms.css';
import type { DocumentPayload, LibraryItem } from '../libraries';
import type { Participant, RelationTargets } from '../lists/model';
import { parseWorkbookTabId } from '../tabs';

// The fill surface and the builder load with the first form opened; until then the tab shows the
// surface's own loading line under its header.
const FormSurface = lazyView(() => import('../forms/FormSurface').then((m) => m.FormSurface));

function FormLoading({ header }: { header: ReactNode }) {
  return (
    <>
      {header}
      <div className="form-surface-body">
        <Text size="sm" c="dimmed" className="form-loading">
          Loading form…
        </Text>
      </div>
    </>
  );
}

// The stores of the workbook a form lies in.
export type FormStores = Pick<FormTabContext, 'schemaRepository' | 'formsRepository' | 'onPersist'>;

export interface FormServices {
  controller: FormsController;
  storesFor(tabId: string): FormStores | null;
  // The lists of the form's workbook, which a relation field may point to.
  relationTargetChoicesFor(tabId: string): { documentName: string; label: string }[];
  // Their schemas and rows, for the records a relation field links.
  relationTargetsFor(tabId: string): Promise<RelationTargets>;
  // Fills the tab's draft with the stored answers without marking it changed.
  seedDraft(tabId: string, document: DocumentPayload): void;
}

export interface FormTabProps {
  item: LibraryItem;
  draft: DocumentPayload;
  services: FormServices;
  participants?: readonly Participant[];
  onDraftChange(document: DocumentPayload): void;
  header(modeButton: ReactNode): ReactNode;
}

const dataOf = (draft: DocumentPayload): FormData | undefined => {
  const data = (draft as { data?: unknown }).data;
  return data && typeof data === 'object' && !Array.isArray(data) ? (data as FormData) : undefined;
};

// Every list of the workbook, read when the tab opens: a relation field added later finds its
// target among them.
function useRelationTargets(services: FormServices, tabId: string): RelationTargets | null {
  const [targets, setTargets] = useState<RelationTargets | null>(null);
  useEffect(() => {
    let live = true;
    void services.relationTargetsFor(tabId).then((loaded) => live && setTargets(loaded));
    return () => {
      live = false;
    };
  }, [services, tabId]);
  return targets;
}

export function FormTab({ item, draft, services, participants, onDraftChange, header }: FormTabProps) {
  const relationTargets = useRelationTargets(services, item.id);
  const stores = services.storesFor(item.id);
  if (!stores) {
    return (
      <section className="empty-state surface-placeholder" data-surface="form">
        <p>This form's workbook is not open.</p>
      </section>
    );
  }
  const context: FormTabContext = {
    tabId: item.id,
    docId: parseWorkbookTabId(item.id)?.docId ?? item.id,
    name: item.name,
    ...stores,
    getData: () => dataOf(draft),
    setData: (data) => onDraftChange({ ...draft, data }),
  };
  // The stored answers arrive once, after the tab opened: they are not an edit.
  const seeded: FormTabContext = {
    ...context,
    setData: (data) => (dataOf(draft) === undefined ? services.seedDraft(item.id, { ...draft, data }) : onDraftChange({ ...draft, data })),
  };
  return (
    <Suspense fallback={<FormLoading header={header(null)} />}>
      <FormSurface
        controller={services.controller}
        context={seeded}
        data={dataOf(draft)}
        relationTargets={relationTargets}
        relationTargetChoices={services.relationTargetChoicesFor(item.id)}
        participants={participants}
        alert={showAlert}
        header={header}
      />
    </Suspense>
  );
}
