import { createContext, useContext } from 'react';
import { browserAdapter, type PlatformAdapter } from './platform';

// The application root provides the shell adapter; anything rendered outside it gets the
// browser adapter.
export const PlatformContext = createContext<PlatformAdapter>(browserAdapter);

export function usePlatform(): PlatformAdapter {
  return useContext(PlatformContext);
}
