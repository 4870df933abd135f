// The entry script: kept small so that it runs at once. It sends the start-up commands, then
// loads the page, whose start-up load takes their replies.
import '@mantine/core/styles.css';
import '@fontsource/inter/latin-400.css';
import '@fontsource/inter/latin-400-italic.css';
import '@fontsource/inter/latin-600.css';
import '@fontsource/inter/latin-700.css';
import { installErrorCapture } from './feedback/errorLog';
import { exposeHarnessHooks } from './foundation/harness';
import { sendStartupCommands } from './foundation/startup';

installErrorCapture();
sendStartupCommands();
exposeHarnessHooks();

const root = document.getElementById('root');
if (root) {
  import('./mount')
    .then(({ mountPage }) => mountPage(root))
    .catch((error: unknown) => console.error('Could not load the page:', error));
}
