import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { MantineProvider } from '@mantine/core';
import '@mantine/core/styles.css';
import '@fontsource/inter/400.css';
import '@fontsource/inter/600.css';
import { App } from './App';

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <MantineProvider defaultColorScheme="auto" theme={{ fontFamily: 'Inter, sans-serif' }}>
        <App />
      </MantineProvider>
    </StrictMode>,
  );
}
