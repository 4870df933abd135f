import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MantineProvider } from '@mantine/core';
import { PasswordDialog, type PasswordRequest } from './PasswordDialog';

afterEach(cleanup);

function show(request: PasswordRequest) {
  const onAnswer = vi.fn();
  render(
    <MantineProvider>
      <PasswordDialog request={request} onAnswer={onAnswer} />
    </MantineProvider>,
  );
  const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
  return { onAnswer, type };
}

// Each case mounts a dialog of the component framework: slow on a loaded machine.
describe('PasswordDialog', { timeout: 20_000 }, () => {
  it('encrypting: 11 characters show the minimum and keep the button off; 12, equal and acknowledged turn it on', () => {
    const { onAnswer, type } = show({ mode: 'encrypt', workbookName: 'Plan' });
    screen.getByText('Encrypt "Plan"');
    const button = screen.getByRole('button', { name: 'Encrypt' });
    type('New password', 'elevenchars');
    type('Confirm password', 'elevenchars');
    fireEvent.click(screen.getByLabelText(/I understand there is no way to recover/));
    screen.getByText('Use at least 12 characters.');
    expect(button.hasAttribute('disabled')).toBe(true);
    fireEvent.keyDown(screen.getByLabelText('New password'), { key: 'Enter' });
    expect(onAnswer).not.toHaveBeenCalled();

    type('New password', 'twelve chars');
    type('Confirm password', 'twelve charz');
    screen.getByText("The passwords don't match.");
    expect(button.hasAttribute('disabled')).toBe(true);
    type('Confirm password', 'twelve chars');
    expect(screen.queryByText('Use at least 12 characters.')).toBeNull();
    expect(button.hasAttribute('disabled')).toBe(false);
    fireEvent.keyDown(screen.getByLabelText('Confirm password'), { key: 'Enter' });
    expect(onAnswer).toHaveBeenCalledWith('twelve chars');
  });

  it('encrypting without the acknowledgement stays off', () => {
    const { type } = show({ mode: 'encrypt', workbookName: 'Plan' });
    type('New password', 'a long enough one');
    type('Confirm password', 'a long enough one');
    expect(screen.getByRole('button', { name: 'Encrypt' }).hasAttribute('disabled')).toBe(true);
  });

  it('unlocking takes one character and shows the caller\'s error', () => {
    const { onAnswer, type } = show({ mode: 'unlock', workbookName: 'Plan', error: "That password didn't work." });
    screen.getByText('Unlock "Plan"');
    screen.getByText("That password didn't work.");
    expect(screen.queryByLabelText('Confirm password')).toBeNull();
    type('Password', 'x');
    fireEvent.click(screen.getByRole('button', { name: 'Open' }));
    expect(onAnswer).toHaveBeenCalledWith('x');
  });

  it('after a refused password the field holds it, selected, so typing replaces it', async () => {
    show({ mode: 'unlock', workbookName: 'Plan', error: "That password didn't work.", refused: 'wrong one' });
    const field = screen.getByLabelText('Password') as HTMLInputElement;
    expect(field.value).toBe('wrong one');
    await waitFor(() => expect([field.selectionStart, field.selectionEnd]).toEqual([0, 'wrong one'.length]));
  });

  it('Escape in the password field cancels without reaching the window', () => {
    const { onAnswer } = show({ mode: 'decrypt', workbookName: 'Plan' });
    const windowKeys = vi.fn();
    window.addEventListener('keydown', windowKeys);
    fireEvent.keyDown(screen.getByLabelText('Password'), { key: 'Escape' });
    window.removeEventListener('keydown', windowKeys);
    expect(onAnswer).toHaveBeenCalledWith(null);
    expect(windowKeys).not.toHaveBeenCalled();
  });
});
