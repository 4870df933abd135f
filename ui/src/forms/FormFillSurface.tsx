// The form as the person filling it sees it: instructions and fields in the layout's order.
import { useMemo } from 'react';
import { Text } from '@mantine/core';
import { FieldEditor } from '../lists/details';
import type { ListSchema, Participant, RelationTargets } from '../lists/model';
import { renderMarkdown } from '../notes/reading';
import { isGroupField, withAnswer, type FormData, type FormLayout } from './formModel';
import { GroupEditor } from './GroupEditor';

export interface FormFillSurfaceProps {
  schema: ListSchema;
  layout: FormLayout;
  data: FormData;
  onChange(data: FormData): void;
  relationTargets?: RelationTargets | null;
  participants?: readonly Participant[] | null;
}

function MarkdownBlock({ content }: { content: string }) {
  const html = useMemo(() => renderMarkdown(content), [content]);
  return <div className="form-markdown-block markdown-reading-view" dangerouslySetInnerHTML={{ __html: html }} />;
}

export function FormFillSurface({ schema, layout, data, onChange, relationTargets, participants }: FormFillSurfaceProps) {
  if (layout.blocks.length === 0) {
    return (
      <div className="form-fill-surface">
        <Text size="sm" c="dimmed" className="form-empty">
          This form has no fields yet. Use the form builder to add fields and instructions.
        </Text>
      </div>
    );
  }
  return (
    <div className="form-fill-surface">
      {layout.blocks.map((block, index) => {
        if (block.kind === 'markdown') return <MarkdownBlock key={index} content={block.content} />;
        const field = schema.properties[block.key];
        if (!field) return null;
        if (isGroupField(field)) {
          return (
            <GroupEditor
              key={block.key}
              fieldKey={block.key}
              field={field}
              value={data[block.key]}
              onChange={(rows) => onChange({ ...data, [block.key]: rows })}
              relationTargets={relationTargets}
              participants={participants}
            />
          );
        }
        return (
          <FieldEditor
            key={block.key}
            fieldKey={block.key}
            property={field}
            value={data[block.key]}
            onChange={(value) => onChange(withAnswer(data, block.key, field, value))}
            relationTargets={relationTargets}
            participants={participants ?? undefined}
          />
        );
      })}
    </div>
  );
}
