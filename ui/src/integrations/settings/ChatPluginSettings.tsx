// Settings › Plugins: the chat assistant's provider, key and model.
import { useRef, useState } from 'react';
import { Button, TextInput } from '@mantine/core';
import { errorText } from '../../foundation';
import { getChatSettings, isCredentialStoreError, readChatSettingsFile, setChatSettings, writeChatSettingsFile, type ChatSettings } from '../services';
import { SecretInput, type SecretInputHandle } from './SecretInput';
import { Code, Notice, SavedNote, SettingsError } from './parts';
import { useLoaded, useSavedFlash } from './useSavedFlash';

// What an OpenAI key looks like, never a real one.
export const CHAT_KEY_PLACEHOLDER = 'sk-...';

// The settings, or those of the file alone with the reason, when the keyring cannot be reached.
async function loadChatSettings(): Promise<{ settings: ChatSettings; keyring: string | null }> {
  try {
    return { settings: await getChatSettings(), keyring: null };
  } catch (error) {
    const text = errorText(error);
    if (!isCredentialStoreError(text)) throw error;
    return { settings: await readChatSettingsFile(), keyring: text };
  }
}

export function ChatPluginSettings() {
  const loaded = useLoaded(loadChatSettings);
  if (loaded.error) return <SettingsError text={loaded.error} />;
  if (!loaded.value) return null;
  return <ChatPluginForm initial={loaded.value.settings} keyring={loaded.value.keyring} />;
}

function KeyringNotice({ reason }: { reason: string }) {
  return (
    <Notice tone="warning" title="The API key needs the system keyring">
      Vorn keeps the key in the Secret Service, and none could be reached. Install a keyring (on Debian the package{' '}
      <Code>gnome-keyring</Code>) or unlock the one you use, then open this page again. The model can be set meanwhile.
      <div className="integration-notice-detail">{reason}</div>
    </Notice>
  );
}

function ChatPluginForm({ initial, keyring }: { initial: ChatSettings; keyring: string | null }) {
  const key = useRef<SecretInputHandle>(null);
  const [model, setModel] = useState(initial.model);
  const [saved, flash] = useSavedFlash();
  const [error, setError] = useState<string | null>(null);
  const save = async () => {
    setError(null);
    try {
      if (keyring) {
        await writeChatSettingsFile({ provider: initial.provider, model: model.trim() });
        flash();
        return;
      }
      await setChatSettings({ provider: initial.provider, apiKey: key.current?.value() ?? '', model: model.trim() });
      // The field shows the stored key as the back end masks it.
      const reread = await getChatSettings().catch(() => null);
      if (reread) key.current?.reset(reread.apiKey);
      flash();
    } catch (e) {
      setError(errorText(e));
    }
  };
  return (
    <div className="settings-item integration-settings" data-page="plugins">
      <h3>Plugins — Chat</h3>
      <p>
        Lets the chat panel in a note's toolbar send selected text (or the whole note) to an AI service and propose a rewrite,
        reviewed like any other incoming change before it's applied.
      </p>
      {keyring && <KeyringNotice reason={keyring} />}
      <div className="integration-fields">
        <TextInput size="xs" label="Provider" value="OpenAI" disabled readOnly />
        <SecretInput
          ref={key}
          label="API key"
          placeholder={keyring ? 'Needs the keyring' : CHAT_KEY_PLACEHOLDER}
          initialMasked={initial.apiKey}
          revealable
          disabled={keyring !== null}
        />
        <TextInput
          size="xs"
          label="Model"
          placeholder="gpt-4o-mini"
          value={model}
          onChange={(e) => setModel(e.currentTarget.value)}
          spellCheck={false}
        />
        <div className="integration-buttons">
          {saved && <SavedNote />}
          <Button size="compact-sm" onClick={() => void save()}>
            Save
          </Button>
        </div>
        {error && <SettingsError text={error} />}
      </div>
    </div>
  );
}
