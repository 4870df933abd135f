// The settings pages of the outside services, by settings category.
import type { ReactNode } from 'react';
import { ChatPluginSettings } from './ChatPluginSettings';
import { AirtableSettingsPanel, SlackSettingsPanel } from './TokenSettingsPanels';
import './integrations.css';

export function IntegrationSettingsPage({ category }: { category: string }): ReactNode {
  switch (category) {
    case 'plugins':
      return <ChatPluginSettings key="plugins" />;
    case 'airtable':
      return <AirtableSettingsPanel key="airtable" />;
    case 'slack':
      return <SlackSettingsPanel key="slack" />;
    default:
      return null;
  }
}

export { ClaudeDesktopConnectorPanel } from './ClaudeDesktopConnectorPanel';
