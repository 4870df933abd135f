// Test support: the panels' selects open on a click and list their choices as options.
import { fireEvent, screen, within } from '@testing-library/react';

/** The select's own field (its list carries the same label). */
function input(label: string, container?: HTMLElement): HTMLElement {
  const labelled = container ? within(container).getAllByLabelText(label) : screen.getAllByLabelText(label);
  const field = labelled.find((el) => el.getAttribute('role') === 'combobox');
  if (!field) throw new Error(`no select labelled ${label}`);
  return field;
}

const valueOf = (option: HTMLElement) => option.getAttribute('data-value') ?? option.getAttribute('value') ?? '';

/** Opens the select named `label` and gives the values of its choices. */
export function selectChoices(label: string, container?: HTMLElement): string[] {
  const field = input(label, container);
  fireEvent.click(field);
  const list = document.getElementById(field.getAttribute('aria-controls') ?? '') ?? document.body;
  const values = within(list).getAllByRole('option', { hidden: true }).map(valueOf);
  fireEvent.keyDown(field, { key: 'Escape' });
  return values;
}

/** Picks the choice with that value in the select named `label`. */
export function pickChoice(label: string, value: string, container?: HTMLElement): void {
  const field = input(label, container);
  fireEvent.click(field);
  const list = document.getElementById(field.getAttribute('aria-controls') ?? '') ?? document.body;
  const option = within(list).getAllByRole('option', { hidden: true }).find((o) => valueOf(o) === value);
  if (!option) throw new Error(`no choice ${value} in ${label}`);
  fireEvent.click(option);
}
