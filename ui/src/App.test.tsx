import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { App } from './App';

// The whole root in plain-browser mode (no shell): the library lives in local storage.
describe('App', () => {
  beforeEach(() => localStorage.clear());
  afterEach(() => cleanup());

  it('first start: onboarding creates the library, shows its documents, and a click opens a preview tab', async () => {
    render(<App />);
    fireEvent.click(await screen.findByRole('button', { name: 'Choose Documents Folder' }));
    const row = await screen.findByText('My Tasks');
    expect(await screen.findByText('Welcome')).toBeTruthy();
    expect(JSON.parse(localStorage.getItem('vorn.libraries') ?? '[]')).toHaveLength(1);
    fireEvent.click(row);
    const tab = await screen.findByRole('tab');
    expect(tab.textContent).toContain('My Tasks');
    expect(tab.querySelector('.tab-title.preview')).not.toBeNull();
    await waitFor(() => expect(localStorage.getItem('vorn.ui.openTabIds')).toContain(localStorage.getItem('vorn.ui.activeTabId')));
  });
});
