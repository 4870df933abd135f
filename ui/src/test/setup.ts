import { configure } from '@testing-library/react';

// waitFor and findBy poll a state; on a busy machine the state can take longer than the library's
// one second to come, so they wait longer (a test still has its own limit).
configure({ asyncUtilTimeout: 15_000 });

// jsdom lacks a few browser APIs that Mantine components touch.
if (typeof window !== 'undefined') {
  if (!window.matchMedia) {
    window.matchMedia = (query: string): MediaQueryList =>
      ({
        matches: false,
        media: query,
        onchange: null,
        addListener: () => {},
        removeListener: () => {},
        addEventListener: () => {},
        removeEventListener: () => {},
        dispatchEvent: () => false,
      }) as MediaQueryList;
  }
  if (!('ResizeObserver' in window)) {
    class ResizeObserverStub {
      observe() {}
      unobserve() {}
      disconnect() {}
    }
    (window as unknown as { ResizeObserver: unknown }).ResizeObserver = ResizeObserverStub;
  }
}
