import { afterEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MantineProvider } from '@mantine/core';
import { ExternalInterfaceNotice } from './ExternalInterfaceNotice';
import { interfaceOffText, type ExternalInterfaceStatus } from './interfaceStatus';

afterEach(() => {
  cleanup();
  sessionStorage.clear();
});

const taken: ExternalInterfaceStatus = { state: 'unavailable', port: 39847, error: 'Address already in use (os error 98)' };

describe('the local HTTP interface when it is off', () => {
  it('names the port and why, and says nothing while it runs or was never started', () => {
    expect(interfaceOffText(taken)).toBe(
      'Port 39847 is already in use by another program, so scripts and Claude Desktop cannot reach your libraries. Start Vorn again once the port is free.',
    );
    expect(interfaceOffText({ state: 'unavailable', port: 39847, error: 'Permission denied (os error 13)' })).toContain(
      'Port 39847 could not be opened (Permission denied (os error 13)), so',
    );
    expect(interfaceOffText({ state: 'listening', port: 39847, error: null })).toBeNull();
    expect(interfaceOffText({ state: 'off', port: 0, error: null })).toBeNull();
    expect(interfaceOffText(null)).toBeNull();
  });

  it('the window says so once, until it is dismissed', async () => {
    const load = () => Promise.resolve(taken);
    const first = render(
      <MantineProvider>
        <ExternalInterfaceNotice load={load} />
      </MantineProvider>,
    );
    expect((await screen.findByTestId('interface-notice')).textContent).toContain('Port 39847 is already in use');
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByTestId('interface-notice')).toBeNull();
    first.unmount();
    // Opened again in the same window (a reload): not said a second time.
    render(
      <MantineProvider>
        <ExternalInterfaceNotice load={load} />
      </MantineProvider>,
    );
    await act(async () => {
      await Promise.resolve();
    });
    expect(screen.queryByTestId('interface-notice')).toBeNull();
  });

  it('says nothing when the interface runs', async () => {
    render(
      <MantineProvider>
        <ExternalInterfaceNotice load={() => Promise.resolve({ state: 'listening', port: 39847, error: null })} />
      </MantineProvider>,
    );
    await act(async () => {
      await Promise.resolve();
    });
    expect(screen.queryByTestId('interface-notice')).toBeNull();
  });
});
