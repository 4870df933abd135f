import { describe, expect, it } from 'vitest';
import { render } from '@testing-library/react';
import { MantineProvider } from '@mantine/core';
import { App } from './App';

describe('App', () => {
  it('renders the title', () => {
    const { getByText } = render(
      <MantineProvider>
        <App />
      </MantineProvider>,
    );
    expect(getByText('Vorn Quillary')).toBeTruthy();
  });
});
