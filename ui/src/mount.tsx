import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { PlatformContext, holdTitlesOfExpandedControls, shellAdapter } from './foundation';
import { App } from './App';

// The page itself, loaded by the entry script once the start-up commands are on their way.
export function mountPage(root: HTMLElement): void {
  holdTitlesOfExpandedControls(document.body);
  createRoot(root).render(
    <StrictMode>
      <PlatformContext.Provider value={shellAdapter}>
        <App />
      </PlatformContext.Provider>
    </StrictMode>,
  );
}
