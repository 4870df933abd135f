import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { ChatPanel } from './ChatPanel';
import { SHOWN_ERROR_CHARS, SHOWN_MESSAGE_CHARS } from './chatText';

const reply = vi.hoisted(() => ({ failure: null as string | null, summary: '' }));
vi.mock('./commands', () => ({
  classifyChatIntent: async () => 'list',
  requestChatCompletion: async () => {
    if (reply.failure !== null) throw new Error(reply.failure);
    return { summary: reply.summary, content: null };
  },
}));

function ask(text: string) {
  render(<ChatPanel getContext={() => 'text'} ensureSaved={async () => true} onSubmitUpdate={async () => {}} onClose={() => {}} />);
  fireEvent.change(screen.getByLabelText('Chat message'), { target: { value: text } });
  fireEvent.click(screen.getByRole('button', { name: 'Send' }));
}

// A service's reply may be huge; the panel lays out only a bounded part of it.
describe('what the chat panel shows of long texts', () => {
  afterEach(() => {
    cleanup();
    reply.failure = null;
    reply.summary = '';
  });

  it('cuts a long error, and a long answer, with an ellipsis', async () => {
    reply.failure = `OpenAI returned 502 Bad Gateway: ${'e'.repeat(200_000)}`;
    ask('fix it');
    const alert = await screen.findByRole('alert');
    expect(alert.textContent!.length).toBe(SHOWN_ERROR_CHARS + 1);
    expect(alert.textContent!.endsWith('…')).toBe(true);
    // The input is there for the next try.
    expect((screen.getByLabelText('Chat message') as HTMLTextAreaElement).disabled).toBe(false);
    cleanup();

    reply.failure = null;
    reply.summary = 'a'.repeat(2_000_000);
    ask('summarise');
    await waitFor(() => expect(document.querySelector('.chat-message-assistant')).not.toBeNull());
    expect(document.querySelector('.chat-message-assistant')!.textContent!.length).toBe(SHOWN_MESSAGE_CHARS + 1);
  });

  it('shows a short error whole', async () => {
    reply.failure = 'OpenAI returned 401 Unauthorized: bad key';
    ask('fix it');
    expect((await screen.findByRole('alert')).textContent).toBe('OpenAI returned 401 Unauthorized: bad key');
  });
});
