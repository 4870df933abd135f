// One form tab bound to the forms controller: its schema, layout and mode, and the builder's
// handlers with the tab's context filled in. Failures of the form's stores are shown as alerts.
import { useEffect, useMemo, useRef, useSyncExternalStore } from 'react';
import { errorText } from '../foundation';
import type { NewColumnRequest } from '../lists/document/types';
import type { FormData } from './formModel';
import type { FormBuilderHandlers } from './FormBuilder';
import type { FormsController, FormTabContext } from './formsController';

export function useFormTab(controller: FormsController, context: FormTabContext, alert: (text: string) => void) {
  useSyncExternalStore(controller.subscribe, controller.getVersion);
  const ctx = useRef(context);
  ctx.current = context;
  const { tabId } = context;
  useEffect(() => {
    controller.load(ctx.current).catch((error) => alert(`Failed to load form: ${errorText(error)}`));
  }, [controller, tabId, alert]);

  const handlers = useMemo<FormBuilderHandlers & { onDataChange(data: FormData): void }>(() => {
    const run = (work: Promise<void>) =>
      void work.catch((error) => alert(`Failed to save form: ${errorText(error)}`));
    return {
      onDataChange: (data) => controller.handleFormDataChange(ctx.current, data),
      onAddField: (request: NewColumnRequest) => run(controller.handleAddField(ctx.current, request)),
      onAddGroup: (name) => run(controller.handleAddGroup(ctx.current, name)),
      onAddGroupField: (groupKey, request) => run(controller.handleAddGroupField(ctx.current, groupKey, request)),
      onRemoveGroupField: (groupKey, fieldKey) => run(controller.handleRemoveGroupField(ctx.current, groupKey, fieldKey)),
      onToggleGroupRepeatable: (groupKey, repeatable) => run(controller.handleToggleGroupRepeatable(ctx.current, groupKey, repeatable)),
      onAddMarkdownBlock: () => run(controller.handleAddMarkdownBlock(ctx.current)),
      onUpdateMarkdownBlock: (index, content) => run(controller.handleUpdateMarkdownBlock(ctx.current, index, content)),
      onMoveBlock: (index, delta) => run(controller.handleMoveBlock(ctx.current, index, delta)),
      onRemoveBlock: (index) => run(controller.handleRemoveBlock(ctx.current, index)),
    };
  }, [controller, alert]);

  return {
    schema: controller.schemaOf(tabId),
    layout: controller.layoutOf(tabId),
    mode: controller.modeOf(tabId),
    setMode: (mode: 'design' | 'fill') => controller.setMode(tabId, mode),
    handlers,
  };
}
