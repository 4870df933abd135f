// A form tab: the header's mode button, then the fill surface, with the builder below it as a live
// preview in design mode.
import type { ReactNode } from 'react';
import './forms.css';
import { Button, Text } from '@mantine/core';
import { IconEye, IconPencil } from '@tabler/icons-react';
import type { Participant, RelationTargets } from '../lists/model';
import { FormBuilder } from './FormBuilder';
import { FormFillSurface } from './FormFillSurface';
import type { FormData } from './formModel';
import type { FormsController, FormTabContext } from './formsController';
import { useFormTab } from './useFormTab';

export interface FormSurfaceProps {
  controller: FormsController;
  context: FormTabContext;
  data: FormData | undefined;
  relationTargets?: RelationTargets | null;
  // The lists a new relation field may point to.
  relationTargetChoices?: readonly { documentName: string; label: string }[];
  participants?: readonly Participant[] | null;
  alert(text: string): void;
  // Draws the header around the mode button.
  header(modeButton: ReactNode): ReactNode;
}

function ModeToggle({ mode, onToggle }: { mode: 'design' | 'fill'; onToggle(): void }) {
  const design = mode === 'design';
  return (
    <Button
      variant="default"
      size="xs"
      className="form-mode-toggle"
      title={design ? 'Design mode' : 'Fill mode'}
      leftSection={design ? <IconEye size={14} stroke={1.8} /> : <IconPencil size={14} stroke={1.8} />}
      onClick={onToggle}
    >
      {design ? 'Switch to fill mode' : 'Switch to design mode'}
    </Button>
  );
}

export function FormSurface(p: FormSurfaceProps) {
  const tab = useFormTab(p.controller, p.context, p.alert);
  const toggle = () => tab.setMode(tab.mode === 'design' ? 'fill' : 'design');
  return (
    <>
      {p.header(<ModeToggle mode={tab.mode} onToggle={toggle} />)}
      <div className="form-surface-body">
        {!tab.schema || !tab.layout ? (
          <Text size="sm" c="dimmed" className="form-loading">
            Loading form…
          </Text>
        ) : (
          <>
            <FormFillSurface
              schema={tab.schema}
              layout={tab.layout}
              data={p.data ?? {}}
              onChange={tab.handlers.onDataChange}
              relationTargets={p.relationTargets}
              participants={p.participants}
            />
            {tab.mode === 'design' && (
              <FormBuilder
                schema={tab.schema}
                layout={tab.layout}
                relationTargets={p.relationTargetChoices ?? []}
                participants={p.participants ?? undefined}
                {...tab.handlers}
              />
            )}
          </>
        )}
      </div>
    </>
  );
}
