import { createTheme, Modal } from '@mantine/core';

export const FONT_FAMILY = "'Segoe UI', Inter, Arial, sans-serif";

// The component framework's defaults: the page's font, the small radius, and dialogs on the
// frame's backdrop (#0d0f14 at 65 %) and panel classes.
export const frameTheme = createTheme({
  fontFamily: FONT_FAMILY,
  defaultRadius: 'sm',
  components: {
    Modal: Modal.extend({
      defaultProps: {
        zIndex: 100,
        overlayProps: { color: '#0d0f14', backgroundOpacity: 0.65 },
        closeButtonProps: { 'aria-label': 'Dismiss dialog' },
        classNames: { content: 'dialog-panel', header: 'dialog-header', title: 'dialog-title', body: 'dialog-body' },
      },
    }),
  },
});
