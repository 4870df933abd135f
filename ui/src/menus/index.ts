// Shared helpers of every context menu of the page: placement inside the window, outside clicks, backdrop.
import './menus.css';

export { clampMenuPosition } from './position';
export { useMenuPosition, useOutsidePointerDown, useDismissTogether, useEscapeKey, MenuBackdrop } from './hooks';
