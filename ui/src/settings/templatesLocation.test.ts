import { describe, expect, it } from 'vitest';
import { relativePathInside, templatesLocationOf } from './templatesLocation';

describe('templates location', () => {
  it.each([
    [undefined, '.vorn/Templates'],
    ['  ', '.vorn/Templates'],
    ['Team/Templates/', 'Team/Templates'],
    ['Team\\Templates', 'Team/Templates'],
    ['/Team/Templates', '.vorn/Templates'],
    ['C:\\Shared', '.vorn/Templates'],
    ['../shared', '.vorn/Templates'],
    ['a/../b', '.vorn/Templates'],
  ])('%s is used as %s', (stored, effective) => {
    expect(templatesLocationOf(stored)).toBe(effective);
  });

  it.each([
    ['/lib', '/lib', ''],
    ['/lib/', '/lib/Team/Templates', 'Team/Templates'],
    ['/lib', '/library/x', null],
    ['/lib', '/other', null],
    ['C:\\Lib', 'c:/lib/T', 't'],
  ])('%s holds %s as %s', (base, path, relative) => {
    expect(relativePathInside(base, path)).toBe(relative);
  });
});
