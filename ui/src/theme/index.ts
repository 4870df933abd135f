// Colour tokens (dark and light), base text, print layout and reading-view styles, and the theme
// state that switches them.
import './theme.css';
export { useTheme, applyTheme, initialTheme, THEME_KEY } from './useTheme';
export type { Theme } from './useTheme';
export { frameTheme, FONT_FAMILY } from './mantine';
export { printDocument, LIST_PRINT_DELAY_MS } from './print';
export type { PrintRequest } from './print';
