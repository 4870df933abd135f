import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act, renderHook } from '@testing-library/react';
import { installFakeBridge, removeFakeBridge } from '../foundation/testing';
import { useTheme } from './useTheme';

beforeEach(() => {
  localStorage.clear();
  document.body.className = '';
});
afterEach(() => removeFakeBridge());

describe('useTheme', () => {
  it.each([
    [null, 'dark'],
    ['dark', 'dark'],
    ['Light', 'dark'],
    ['light', 'light'],
  ])('stored %j starts %s', (stored, expected) => {
    if (stored !== null) localStorage.setItem('vorn.theme', stored);
    const { result } = renderHook(() => useTheme());
    expect(result.current.theme).toBe(expected);
    expect(document.body.classList.contains('light-mode')).toBe(expected === 'light');
    expect(localStorage.getItem('vorn.theme')).toBe(expected);
  });

  it('toggling stores the theme, switches the class and asks the shell for the title bar', async () => {
    const fake = installFakeBridge();
    const { result } = renderHook(() => useTheme());
    act(() => result.current.toggleTheme());
    expect(result.current.theme).toBe('light');
    expect(localStorage.getItem('vorn.theme')).toBe('light');
    expect(document.body.classList.contains('light-mode')).toBe(true);
    await Promise.resolve();
    expect(fake.calls.filter((c) => c.cmd === 'vorn_set_titlebar_theme').map((c) => c.args)).toEqual([
      { dark: true },
      { dark: false },
    ]);
  });
});
