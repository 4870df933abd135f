// What the tasks panel says when a task cannot be starred or shown where it was added.
import { SMART_VIEWS } from './smartViews';
import type { SmartView } from './taskFunctions';

export const noImportantColumn = (listName: string) => `${listName || 'This list'} has no "Important" column to mark tasks in`;

// The columns a task needs to show in each view.
const VIEW_COLUMNS: Record<SmartView, string> = {
  today: '"Tags", "Due" or "Reminder"',
  important: '"Important"',
  planned: '"Due" or "Reminder"',
  completed: '"Done", "Status" or "Completed"',
};

export function notShownNotice(title: string, listName: string, view: SmartView): string {
  const label = SMART_VIEWS.find((v) => v.id === view)?.label ?? view;
  return `"${title}" was added to ${listName}. ${label} cannot show it: ${listName} has no ${VIEW_COLUMNS[view]} column for it.`;
}

export interface TaskNotice {
  view: SmartView;
  text: string;
}
