import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import '@mantine/core/styles.css';
import '@fontsource/inter/latin-400.css';
import '@fontsource/inter/latin-400-italic.css';
import '@fontsource/inter/latin-600.css';
import '@fontsource/inter/latin-700.css';
import { exposeHarnessHooks } from './foundation/harness';
import { PlatformContext, shellAdapter } from './foundation';
import { App } from './App';
import { installErrorCapture } from './feedback';

installErrorCapture();
exposeHarnessHooks();

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <PlatformContext.Provider value={shellAdapter}>
        <App />
      </PlatformContext.Provider>
    </StrictMode>,
  );
}
