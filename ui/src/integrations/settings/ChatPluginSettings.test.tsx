import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MantineProvider } from '@mantine/core';

const services = vi.hoisted(() => ({
  getChatSettings: vi.fn(),
  setChatSettings: vi.fn(),
  readChatSettingsFile: vi.fn(),
  writeChatSettingsFile: vi.fn(),
}));
vi.mock('../services', async (original) => ({ ...(await original<typeof import('../services')>()), ...services }));

const { ChatPluginSettings } = await import('./ChatPluginSettings');

afterEach(cleanup);

describe('Plugins page without a Secret Service', { timeout: 20_000 }, () => {
  it('says what to install or unlock, and still saves the model (never a key)', async () => {
    services.getChatSettings.mockRejectedValue(new Error('Credential store unavailable: Cannot autolaunch D-Bus without X11 $DISPLAY'));
    services.readChatSettingsFile.mockResolvedValue({ provider: 'openai', apiKey: '', model: 'gpt-old' });
    services.writeChatSettingsFile.mockResolvedValue(undefined);
    render(
      <MantineProvider>
        <ChatPluginSettings />
      </MantineProvider>,
    );
    const model = (await screen.findByLabelText('Model')) as HTMLInputElement;
    expect(screen.getByText('The API key needs the system keyring')).toBeTruthy();
    expect(screen.getByText('gnome-keyring')).toBeTruthy();
    expect((screen.getByLabelText('API key') as HTMLInputElement).disabled).toBe(true);
    expect(model.value).toBe('gpt-old');
    fireEvent.change(model, { target: { value: 'gpt-new' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(services.writeChatSettingsFile).toHaveBeenCalledWith({ provider: 'openai', model: 'gpt-new' }));
    expect(services.setChatSettings).not.toHaveBeenCalled();
  });
});
