// Keeps a menu wholly inside the window without ever placing it at a negative offset.
export function clampMenuPosition(
  x: number,
  y: number,
  menu: { width: number; height: number },
  viewport: { width: number; height: number },
): { left: number; top: number } {
  return {
    left: Math.max(0, Math.min(x, viewport.width - menu.width)),
    top: Math.max(0, Math.min(y, viewport.height - menu.height)),
  };
}
