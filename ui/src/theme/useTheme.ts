import { useCallback, useEffect, useState } from 'react';
import { readKey, writeKey } from '../foundation/storage';
import { setTitlebarTheme } from '../foundation/wrappers';

export type Theme = 'light' | 'dark';
export const THEME_KEY = 'vorn.theme';

export function initialTheme(): Theme {
  return readKey(THEME_KEY) === 'light' ? 'light' : 'dark';
}

// Stores the theme, switches the body class and asks the shell for a matching title bar.
export function applyTheme(theme: Theme): void {
  writeKey(THEME_KEY, theme);
  document.body.classList.toggle('light-mode', theme === 'light');
  setTitlebarTheme(theme === 'dark').catch(() => {});
}

export function useTheme() {
  const [theme, setThemeState] = useState<Theme>(initialTheme);
  useEffect(() => applyTheme(theme), [theme]);
  const setTheme = useCallback((next: Theme) => setThemeState(next), []);
  const toggleTheme = useCallback(() => setThemeState((t) => (t === 'light' ? 'dark' : 'light')), []);
  return { theme, setTheme, toggleTheme };
}
