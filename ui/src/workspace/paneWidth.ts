// The left pane's width: whole pixels between 150 and 420, stored at the end of a drag.
import { readLocal } from './storage';

export const LEFT_PANE_WIDTH_KEY = 'vorn.ui.leftPaneWidth';
export const MIN_PANE_WIDTH = 150;
export const MAX_PANE_WIDTH = 420;

export function clampPaneWidth(width: number): number {
  return Math.round(Math.min(MAX_PANE_WIDTH, Math.max(MIN_PANE_WIDTH, width)));
}

export function initialPaneWidth(): number {
  const stored = readLocal(LEFT_PANE_WIDTH_KEY);
  return stored === null ? 250 : clampPaneWidth(parseInt(stored, 10));
}
