import { describe, expect, it } from 'vitest';
import type { ListSchema } from '../model';
import { coercePending, readPanelWidth, rowsDiffer, shownFieldKeys, writesAtOnce } from './panelState';
import { listSettingsActive } from '../settings';

describe('row details panel state', () => {
  it.each([
    [null, 320],
    ['', 320],
    ['abc', 320],
    ['450px', 450],
    ['100', 240],
    ['9000', 600],
    [' 333.7', 333],
  ])('stored width %j reads as %d', (stored, width) => {
    expect(readPanelWidth(stored)).toBe(width);
  });

  const schema: ListSchema = {
    properties: {
      id: { type: 'string' },
      name: { type: 'string' },
      n: { type: 'number' },
      tags: { type: 'array', format: 'multi-select' },
      folder: { type: 'string', format: 'folder' },
      done: { type: 'boolean' },
    },
  };

  it('waits for the focus to leave text and number fields only', () => {
    expect(['name', 'n', 'tags', 'folder', 'done'].map((k) => writesAtOnce(schema.properties[k]))).toEqual([false, false, true, true, true]);
  });

  it('writes typed numbers as numbers and multi-select texts as lists; unknown keys pass', () => {
    expect(coercePending({ n: '12', tags: 'a, b', extra: 'x' }, schema)).toEqual({ n: 12, tags: ['a', 'b'], extra: 'x' });
  });

  it('shows every column of the order but the ids', () => {
    expect(shownFieldKeys(['_id', 'id', 'done', 'gone', 'name'], schema)).toEqual(['done', 'name']);
  });
});

describe('record dialog changes', () => {
  it.each([
    [{ a: 1, t: ['x', 'y'] }, { a: 1, t: ['x', 'y'] }, false],
    [{ a: 1, t: ['x', 'y'] }, { a: 1, t: ['y', 'x'] }, true],
    [{ a: 1 }, { a: 1, b: undefined }, true],
    [{ a: '1' }, { a: 1 }, true],
  ])('%j against %j differs: %s', (a, b, differs) => {
    expect(rowsDiffer(a, b)).toBe(differs);
  });
});

describe('list settings button', () => {
  const off = { flags: { showRowNumbers: false, showRowExpandColumn: false, showDetailsPanel: false, showAddColumn: false, freezePrimaryColumn: false }, tracking: { on: false, toggle: () => {} } };
  it('is active when only "Show add column" is on, and not when all is off', () => {
    expect(listSettingsActive(off)).toBe(false);
    expect(listSettingsActive({ ...off, flags: { ...off.flags, showAddColumn: true } })).toBe(true);
    expect(listSettingsActive({ ...off, sync: { connector: 'slack', enabled: false, toggle: () => {}, remoteUrl: '' } })).toBe(false);
  });
});
